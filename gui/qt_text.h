// Marbo's texts (std::string, UTF-8) as Qt's: the one conversion the desktop uses.
#pragma once

#include <QString>
#include <string>

inline QString qtext(const std::string& text) { return QString::fromStdString(text); }
