#pragma once

#include <dlfcn.h>
#include <string>

// An outside library that a library of ours opens by its soname the first
// time one of its functions is called, instead of listing it among the
// libraries it needs: programs that never call it never load it (nor the
// libraries behind it). A program that links the library itself gets the one
// already loaded.
namespace lucommon {

class LazyLibrary {
public:
    /// Opens `soname`; `kind` names the library in the reason of a failure
    /// ("FITS", "TIFF", "JPEG"). Its functions are bound when first called, as
    /// in a program linked to it: cfitsio's tree holds thousands of them.
    LazyLibrary(const char* soname, const char* kind)
        : m_soname(soname), m_kind(kind), m_handle(dlopen(soname, RTLD_LAZY | RTLD_LOCAL)) {
        if (!m_handle) {
            const char* why = dlerror();
            m_reason = why ? why : m_soname;
        }
    }

    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    /// Whether the library itself was found.
    bool loaded() const { return m_handle != nullptr; }

    /// The function `name`, or null when the library or the function is missing.
    void* find(const char* name) const { return m_handle ? dlsym(m_handle, name) : nullptr; }

    /// What a call of `name` fails with when find(name) is null.
    std::string missing(const char* name) const {
        const std::string why = m_handle ? m_soname + " has no " + name : m_reason;
        return "the " + m_kind + " library is missing (" + why + ")";
    }

private:
    std::string m_soname;
    std::string m_kind;
    void* m_handle;
    std::string m_reason;
};

/// The function of `library` that our forwarding function `Ours` stands for,
/// looked up once per function: null when it is missing.
template <auto Ours> decltype(Ours) lazy_function(const LazyLibrary& library, const char* name) {
    static const auto found = reinterpret_cast<decltype(Ours)>(library.find(name));
    return found;
}

} // namespace lucommon
