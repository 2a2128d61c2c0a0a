// Text between our UTF-8 strings and Qt's, for the widget layer's own sources.
#pragma once

#include <QString>
#include <string>

namespace quenbrel {

inline QString ToQ(const std::string& text) { return QString::fromStdString(text); }

}  // namespace quenbrel
