#pragma once

#include "luclip/luClipExport.h"

#include <functional>
#include <string>

/// Where the AVI library's messages to the user go. Process-wide; by default
/// each message is printed to standard error as "caption: text". A program
/// with windows points it at a message box with an OK button.
using luAviMessageHandler =
    std::function<void(const std::string& text, const std::string& caption)>;

/// Installs `handler` (an empty one restores the default) and returns the previous one.
LUCLIP_API luAviMessageHandler lu_avi_set_message_handler(luAviMessageHandler handler);
/// Shows one message through the current handler.
LUCLIP_API void lu_avi_message(const std::string& text, const std::string& caption);
