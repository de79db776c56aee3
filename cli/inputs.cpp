/*
 * Opens images for the commands and words the reasons when that fails. open_image clears the
 * shared error header, opens the file and remembers a memory text for it, which out_of_memory_text
 * can use later without opening anything. unopenable tests many paths on several threads and
 * bypasses that path on purpose. The remaining functions build messages, among them the check for
 * inputs whose outputs would share a name.
 */
#include "inputs.h"

#include "lucore/luHeaderSummary.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

std::string g_last_image_memory_text;

std::string stem_of(const std::string& path) {
    return std::filesystem::path(path).stem().string();
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    // The last name is joined by " and ", earlier ones by a comma: a, b, c gives "a, b and c", and
    // a single name stays as it is.
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : (i + 1 == names.size() ? " and " : ", ")) + names[i];
    return text;
}

} // namespace

void lumkit::forget_earlier_errors() {
    // The error list is shared between threads, so it is cleared only under its mutex.
    std::lock_guard lock(luImageFile::errors_mutex());
    luImageFile::errors().clear();
}

std::unique_ptr<luImageFile> lumkit::open_image(const std::string& path) {
    forget_earlier_errors();
    std::unique_ptr<luImageFile> file(luImageFile::open(path));
    // A failed open leaves the text of the last image that did open.
    if (file)
        g_last_image_memory_text = lu_memory_message(*file);
    return file;
}

bool lumkit::can_open(const std::string& path) {
    return open_image(path) != nullptr;
}

std::vector<std::size_t> lumkit::unopenable(const std::vector<std::string>& paths,
                                            std::size_t first) {
    // One char per path, not vector<bool>: the threads write neighbouring elements at once, and
    // packed bits would share memory.
    std::vector<char> opens(paths.size(), 1);
    std::atomic<std::size_t> next{first};
    auto check = [&] {
        // Each next++ hands out an index once, so no two threads test the same path.
        for (std::size_t i = next++; i < paths.size(); i = next++) {
            try {
                // Calls luImageFile::open directly, because open_image would write the unguarded
                // g_last_image_memory_text from several threads. An exception must not leave a
                // thread either, as that would end the program.
                opens[i] = std::unique_ptr<luImageFile>(luImageFile::open(paths[i])) != nullptr;
            } catch (...) {
                opens[i] = 0; // told again, with its reason, on the caller's thread
            }
        }
    };
    // The calling thread works too, so 16 cores give 7 helpers. An unknown core count is reported
    // as 0 and gives none.
    const unsigned helpers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u) - 1;
    std::vector<std::thread> threads;
    // With 4 paths and first = 1, two helpers start and the caller makes three, one per path.
    for (unsigned t = 0; t < helpers && t + first + 1 < paths.size(); ++t) {
        try {
            threads.emplace_back(check);
        } catch (const std::system_error&) {
            // If no further thread can be started, those running and the caller share the work.
            break;
        }
    }
    check();
    for (std::thread& t : threads)
        t.join();
    std::vector<std::size_t> failed;
    for (std::size_t i = first; i < paths.size(); ++i)
        if (!opens[i])
            failed.push_back(i);
    return failed;
}

std::string lumkit::open_failure(const std::string& path) {
    return with_format_hint(path, lu_open_failure_message(path));
}

std::string lumkit::with_format_hint(const std::string& path, std::string text) {
    // The hint is added only when the path itself has no problem; for a missing file the extension
    // would be the wrong explanation.
    if (!luImageFile::isSupported(path) && lu_path_problem(path).empty())
        text += "\nlumkit reads images named " + lu_image_extensions_text() +
                " (in any case) and tries other names as camera raw files";
    return text;
}

std::string lumkit::present_but_unreadable(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec) ? lu_path_problem(path) : std::string();
}

std::string lumkit::out_of_memory_text(const std::vector<std::string>& inputs) {
    if (!g_last_image_memory_text.empty())
        return g_last_image_memory_text;
    for (const auto& path : inputs) {
        if (!lu_path_problem(path).empty())
            continue;
        try {
            if (std::unique_ptr<luImageFile> file{luImageFile::open(path)})
                return lu_memory_message(*file);
        } catch (const std::bad_alloc&) {
            // Memory is short even for opening a file, so the search ends with the general text.
            break;
        }
    }
    return "not enough memory";
}

std::vector<std::string> lumkit::same_name_inputs(const std::vector<std::string>& inputs) {
    std::map<std::string, std::vector<std::string>> by_stem;
    std::vector<std::string> order;
    for (const auto& path : inputs) {
        auto& group = by_stem[stem_of(path)];
        // Records a stem when it first appears, because the map sorts by stem and the clashes
        // should follow the order of the inputs. "a/m31.fit" and "b/m31.fts" both have the stem
        // "m31" and form one group.
        if (group.empty())
            order.push_back(stem_of(path));
        group.push_back(path);
    }
    std::vector<std::string> clashes;
    for (const auto& stem : order)
        if (by_stem[stem].size() > 1)
            clashes.push_back(joined(by_stem[stem]));
    return clashes;
}

bool lumkit::refuse_same_names(const std::string& command, const std::vector<std::string>& inputs,
                               const std::string& folder) {
    const std::vector<std::string> clashes = same_name_inputs(inputs);
    for (const auto& group : clashes)
        std::cerr << "lumkit " << command << ": " << group
                  << " have the same name: their outputs in " << folder
                  << " would replace each other\n";
    if (!clashes.empty())
        std::cerr << "lumkit " << command
                  << ": nothing was written; rename the inputs or run once per folder\n";
    return !clashes.empty();
}
