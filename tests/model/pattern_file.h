#pragma once

#include "lucore/luImageBodyAdapter.h"
#include "lucore/luImageFile.h"

// In-memory 16-bit colour image whose body "loads" a known pattern, so the
// model's gamma, scale, reload and conversion rules can be checked directly.
class PatternBody : public luImageBodyRgb16 {
public:
    PatternBody(luImageFile* file, int w, int h) : luImageBodyRgb16(file), m_w(w), m_h(h) {}

    bool load(const std::string&) override {
        ++loads;
        auto* px = new unsigned short[std::size_t(m_w) * m_h * 3];
        for (int i = 0; i < m_w * m_h * 3; ++i)
            px[i] = static_cast<unsigned short>((i * 997) % 65536);
        set_pixels(px, m_w, m_h);
        return true;
    }

    int loads = 0;

private:
    int m_w, m_h;
};

class PatternFile : public luImageFileRgb16 {
public:
    PatternFile(int w, int h) : luImageFileRgb16("pattern"), m_body(this, w, h) {}
    bool save(const std::string& path, luImageOptions* o) override { return save_direct(path, o); }
    PatternBody& pattern() { return m_body; }

protected:
    luImageBodyRgb16& pixels() override { return m_body; }

private:
    PatternBody m_body;
};
