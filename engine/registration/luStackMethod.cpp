/*
 * Keeps the stacking options of the whole process and translates combining methods and
 * normalisations to and from their text names. Two constant tables pair names with enum values,
 * and the same two templates search either table, one per direction. The options getter returns a
 * reference to the stored object, so a later set shows through references already held.
 */
#include "lucore/luStackMethod.h"

#include <array>
#include <utility>

namespace {

luStackMethodOptions g_options;

const std::array<std::pair<const char*, luStackMethod>, 5> methods{{
    {"sum", luStackMethod::sum},
    {"mean", luStackMethod::mean},
    {"median", luStackMethod::median},
    {"sigma", luStackMethod::sigma},
    {"winsor", luStackMethod::winsor},
}};

const std::array<std::pair<const char*, luStackNorm>, 4> norms{{
    {"none", luStackNorm::none},
    {"add", luStackNorm::add},
    {"mul", luStackNorm::mul},
    {"addscale", luStackNorm::addscale},
}};

template <class Table, class Value>
bool parse(const Table& table, const std::string& name, Value& out) {
    // The match is exact and case-sensitive: "sum" is found, "Sum" is not.
    for (const auto& [text, value] : table)
        if (name == text) {
            out = value;
            return true;
        }
    // On failure `out` keeps the value it came with.
    return false;
}

template <class Table, class Value> std::string name_of(const Table& table, Value value) {
    for (const auto& [text, v] : table)
        if (v == value)
            return text;
    return {};
}

} // namespace

const luStackMethodOptions& lu_stack_method_options() {
    return g_options;
}

void lu_set_stack_method_options(const luStackMethodOptions& options) {
    g_options = options;
}

bool lu_parse_stack_method(const std::string& name, luStackMethod& out) {
    return parse(methods, name, out);
}

bool lu_parse_stack_norm(const std::string& name, luStackNorm& out) {
    return parse(norms, name, out);
}

std::string lu_stack_method_name(luStackMethod method) {
    return name_of(methods, method);
}

std::string lu_stack_norm_name(luStackNorm norm) {
    return name_of(norms, norm);
}
