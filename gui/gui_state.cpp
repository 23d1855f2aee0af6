/*
 * Defines the one gui_state record and empties its hooks on reset.
 */
#include "gui/gui_state.h"

GuiState gui_state;

void gui_reset_state() { gui_state.hooks = GuiState::Hooks{}; }
