#pragma once

#include <QIcon>

/// The program's own artwork, drawn in code: the six tool-bar pictures
/// (16 x 16) and the window icon.
namespace lumora {

enum class ToolIcon { Open, Save, Header, Calibrate, AlignStack, AviPlayer };

QIcon tool_icon(ToolIcon which);
QIcon application_icon();

} // namespace lumora
