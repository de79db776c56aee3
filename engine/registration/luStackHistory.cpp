#include "registration/luStackHistory.h"

#include "lucore/luStackMethod.h"

#include <cstdio>
#include <filesystem>

namespace {

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

std::string combination(const luStackMethodOptions& o) {
    std::string text = "combined by " + lu_stack_method_name(o.method);
    if (o.method == luStackMethod::sigma || o.method == luStackMethod::winsor)
        text += " (kappa low " + number(o.kappa_low) + ", high " + number(o.kappa_high) + ")";
    if (o.method != luStackMethod::sum && o.norm != luStackNorm::none)
        text += ", normalised " + lu_stack_norm_name(o.norm);
    return text;
}

} // namespace

void luStackHistory::take_reference(luImageFile& reference) {
    m_header.copy_header(reference.header());
    m_reference = std::filesystem::path(reference.path()).filename().string();
}

void luStackHistory::stamp(luImageFileProxy& stack, std::size_t frames) {
    const luStackMethodOptions& o = lu_stack_method_options();
    luImageHeader* header = stack.header();
    header->copy_header(&m_header);
    const char* align = o.align == luAlignMode::planetary ? "phase correlation" : "their stars";
    header->push_back("HISTORY", "Lumkit stack: " + std::to_string(frames) +
                                     (frames == 1 ? " frame " : " frames ") + combination(o) +
                                     ", aligned by " + align +
                                     (o.cosmetic ? ", hot pixels ignored in detection" : ""));
    if (!m_reference.empty())
        header->push_back("HISTORY", "Lumkit stack: reference frame " + m_reference);
}
