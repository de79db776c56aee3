#pragma once

#include "dialoganswer.h"
#include "lumora/LumoraMessage.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CLumoraApp;

/// Helpers shared by the viewer's Qt Test programs.
namespace lumoratest {

/// Points the settings at a fresh temporary folder and records every
/// message box of the viewer: each is answered with the button queued by
/// answer_message_box, else with its first button. Call from initTestCase.
void isolate();
/// Message boxes shown since the last call, in order; the record is emptied.
std::vector<lumora::MessageRequest> take_messages();

/// A started application (document, frame, view), deleted with the object.
class App {
public:
    explicit App(const QString& file = {});
    ~App();
    CLumoraApp& app() { return *m_app; }
    bool started() const { return m_started; }

private:
    std::unique_ptr<CLumoraApp> m_app;
    bool m_started = false;
};

/// Writes a FITS image of w x h 16-bit values with cfitsio (BITPIX 16; with
/// `unsigned_data` BZERO 32768). `cards` are extra (key, value) integer cards.
void write_fits16(const std::string& path, int w, int h, const std::vector<int>& values,
                  bool unsigned_data,
                  const std::vector<std::pair<std::string, double>>& cards = {});
/// Writes a FITS image of w x h 32-bit values (BITPIX 32).
void write_fits32(const std::string& path, int w, int h, const std::vector<std::int32_t>& values);

/// The answers to the next file dialog and message box, and the guard that
/// fails a test on any modal dialog left unanswered (dialoganswer.h).
using lutest::accept_file;
using lutest::answer_file_dialog;
using lutest::answer_message_box;
using lutest::choose_file_type;

/// Where screenshots go (created when missing).
QString screenshot_folder();

} // namespace lumoratest
