/*
 * Records in a stack's header how it was made. take_reference() keeps the reference frame's header
 * and file name; stamp() later copies that header into the stack and adds HISTORY lines built from
 * the method options, so it relies on take_reference() having run first.
 */
#include "registration/luStackHistory.h"

#include "lucore/luStackMethod.h"

#include <cstdio>
#include <filesystem>

namespace {

std::string number(double v) {
    char text[32];
    // %g gives six significant digits without trailing zeros: 3.0 becomes "3", 2.50 becomes "2.5".
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

std::string combination(const luStackMethodOptions& o) {
    std::string text = lu_stack_method_name(o.method);
    if (o.method == luStackMethod::sigma || o.method == luStackMethod::winsor)
        text += " (kappa low " + number(o.kappa_low) + ", high " + number(o.kappa_high) + ")";
    return text;
}

std::string alignment(const luStackMethodOptions& o) {
    std::string text = o.align == luAlignMode::planetary ? "aligned by phase correlation"
                                                         : "aligned by their stars";
    // A sum leaves the normalisation out even when one is set.
    if (o.method != luStackMethod::sum && o.norm != luStackNorm::none)
        text += ", normalised " + lu_stack_norm_name(o.norm);
    if (o.cosmetic)
        text += ", hot pixels ignored in detection";
    return text;
}

} // namespace

void luStackHistory::take_reference(luImageFile& reference) {
    m_header.copy_header(reference.header());
    m_reference = std::filesystem::path(reference.path()).filename().string();
}

void luStackHistory::stamp(luImageFile& stack, std::size_t frames) {
    // Read at stamping time, so the options must still be those the frames were stacked with.
    const luStackMethodOptions& o = lu_stack_method_options();
    luImageHeader* header = stack.header();
    header->copy_header(&m_header);
    const std::string lead = "Lumkit stack: ";
    header->push_back("HISTORY", lead + std::to_string(frames) +
                                     (frames == 1 ? " frame, " : " frames, ") + combination(o));
    header->push_back("HISTORY", lead + alignment(o));
    if (!m_reference.empty())
        header->push_back("HISTORY", lead + "reference frame " + m_reference);
}
