#include "FoldCase.h"

#include <QString>

#include <algorithm>

namespace lumora {

std::string fold_case(const std::string& text) {
    // Most names are plain ASCII: fold those without a round trip through UTF-16.
    if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
        std::string folded = text;
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return folded;
    }
    return QString::fromStdString(text).toCaseFolded().toStdString();
}

} // namespace lumora
