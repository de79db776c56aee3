/*
 * Offers a save dialog whose file types come from one string separated by '|', and keeps the
 * extension of the typed name in step with the selected type. m_types and m_extensions run in
 * parallel, while type indexes outside the class count from 1.
 */
#include "lumora/CFileExportDialog.h"

#include <QLineEdit>

namespace {

constexpr int max_types = 20;

/// "*.fit" of "Fits [32bit] (*.fit)": the text between "(" and ")".
QString pattern_of(const QString& type) {
    const int open = type.indexOf('(');
    const int close = type.indexOf(')', open + 1);
    if (open < 0 || close < 0)
        return {};
    return type.mid(open + 1, close - open - 1);
}

} // namespace

// Splits at '|', except inside a piece that starts with a quote, which runs to the matching quote
// or the end of the string. Empty pieces are dropped and the result stops at max_types.
QStringList CFileExportDialog::SplitTypes(const QString& types) {
    QStringList pieces;
    int i = 0;
    while (i < types.size() && pieces.size() < max_types) {
        const QChar quote = types[i];
        int end;
        QString piece;
        if (quote == '\'' || quote == '"') {
            end = types.indexOf(quote, i + 1);
            if (end < 0)
                end = types.size();
            piece = types.mid(i + 1, end - i - 1);
            end = types.indexOf('|', end);
        } else {
            end = types.indexOf('|', i);
            piece = types.mid(i, (end < 0 ? types.size() : end) - i);
        }
        if (!piece.isEmpty())
            pieces << piece;
        if (end < 0)
            break;
        i = end + 1;
    }
    return pieces;
}

CFileExportDialog::CFileExportDialog(const QString& title, const QString& types,
                                     const QString& defaultName, QWidget* parent)
    : QFileDialog(parent, title) {
    setObjectName("exportDialog");
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    m_types = SplitTypes(types);
    // Cuts the star, so "*.fit" is stored as ".fit". A type without parentheses adds an empty
    // entry, which keeps both lists aligned.
    for (const QString& type : m_types)
        m_extensions << pattern_of(type).mid(1);
    setNameFilters(m_types);
    const QString firstExtension = m_extensions.value(0);
    selectFile(defaultName.isEmpty() ? "*" + firstExtension : defaultName);
    // For "m31.fit" this looks up ".fit"; a name with no dot or an unlisted extension selects type
    // 1.
    const int dot = defaultName.indexOf('.');
    const int match = dot < 0 ? -1 : m_extensions.indexOf(defaultName.mid(dot));
    SetTypeIndex(match < 0 ? 1 : match + 1);
    connect(this, &QFileDialog::filterSelected, this, &CFileExportDialog::OnTypeChange);
}

void CFileExportDialog::SetTypeIndex(int index) {
    m_typeIndex = index;
    if (index >= 1 && index <= m_types.size())
        selectNameFilter(m_types[index - 1]);
}

QString CFileExportDialog::TypeExtension(int index) const {
    return m_extensions.value(index - 1);
}

QLineEdit* CFileExportDialog::fileNameEdit() const {
    return findChild<QLineEdit*>("fileNameEdit");
}

// With the type "Tiff (*.tif)", "m31.fit" becomes "m31.tif", "m31" becomes "m31.tif" and an empty
// name becomes "*.tif". The edit is found by the object name Qt's own, non-native dialog gives it.
// A filter not in m_types sets the index to 0.
void CFileExportDialog::OnTypeChange() {
    QLineEdit* edit = fileNameEdit();
    const QString type = selectedNameFilter();
    const int star = type.indexOf('*');
    const int close = type.indexOf(')', star);
    const QString e = star < 0 || close < 0 ? QString() : type.mid(star + 1, close - star - 1);
    QString name = edit ? edit->text() : QString();
    if (name.isEmpty())
        name = "*" + e;
    else if (name.contains('.'))
        name = name.left(name.indexOf('.')) + e;
    else
        name += e;
    if (edit)
        edit->setText(name);
    m_typeIndex = m_types.indexOf(type) + 1;
}
