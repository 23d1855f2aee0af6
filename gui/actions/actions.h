// The menus of the main window, one file per menu; each registers its commands' actions under
// their ids and connects them to the main window's commands.
#pragma once

class MainWindow;

void buildFileMenu(MainWindow& window);
void buildViewMenu(MainWindow& window);
void buildWindowMenu(MainWindow& window);
// Exchange, StaticModels, DynamicModels, CustomModels.
void buildModelMenus(MainWindow& window);
void buildHelpMenu(MainWindow& window);
// The toolbar's 13 buttons; after the menus (it reuses their actions).
void buildToolBar(MainWindow& window);
