#pragma once

#include "lucore/luImageFile.h"

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

/// An in-memory colour image of computed samples (blue, green, red, 8- or
/// 16-bit), saved through the save dispatcher like a colour file of that
/// depth: every writer then takes these samples, never a source file's.
template <class Body, int Bits> class luComputedColour : public luImageFileInterleaved<Body, Bits> {
public:
    using Sample = std::remove_pointer_t<decltype(std::declval<Body&>().samples())>;

    luComputedColour(std::unique_ptr<Sample[]> samples, int xdim, int ydim)
        : luImageFileInterleaved<Body, Bits>(std::string()), m_store(this) {
        m_store.adopt(samples.release(), xdim, ydim);
    }

    [[nodiscard]] bool save(const std::string& path, luImageOptions* options) override {
        return this->save_direct(path, options);
    }

protected:
    Body& pixels() override { return m_store; }

private:
    struct Store : Body {
        using Body::Body;
        bool load(const std::string&) override { return false; }
        void adopt(Sample* samples, int xdim, int ydim) { this->set_pixels(samples, xdim, ydim); }
    };
    Store m_store;
};

using luComputedRgb = luComputedColour<luImageBodyRgb, 8>;
using luComputedRgb16 = luComputedColour<luImageBodyRgb16, 16>;
