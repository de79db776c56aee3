// lumkit_manual OUT.pdf IMAGES_DIR PART...
//
// Makes the manual: the Markdown parts in order, one document, printed to PDF
// with Qt's own text layout. A part "FILE#Heading" takes only the section of
// FILE under that second-level heading (the README's command reference), so
// that text lives in one place. Images are looked up in IMAGES_DIR and scaled
// to the text width.
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

#include <cstdio>

namespace {

QString read_text(const QString& path, bool* ok) {
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly | QIODevice::Text);
    return *ok ? QString::fromUtf8(file.readAll()) : QString();
}

// The lines of `text` from the "## heading" line up to the next "## " line.
QString section_of(const QString& text, const QString& heading) {
    const QStringList lines = text.split('\n');
    QStringList kept;
    bool inside = false;
    for (const QString& line : lines) {
        if (line.startsWith("## "))
            inside = line.mid(3).trimmed() == heading;
        if (inside)
            kept << line;
    }
    return kept.join('\n');
}

// "<" outside code is text here, never the start of an HTML tag, which
// Markdown would otherwise swallow with everything up to its end.
QString escape_angle_brackets(const QString& text) {
    QStringList lines = text.split('\n');
    bool in_code_block = false;
    for (QString& line : lines) {
        if (line.trimmed().startsWith("```")) {
            in_code_block = !in_code_block;
            continue;
        }
        if (in_code_block)
            continue;
        QStringList spans = line.split('`');
        for (int i = 0; i < spans.size(); i += 2)
            spans[i].replace("<", "\\<");
        line = spans.join('`');
    }
    return lines.join('\n');
}

// One part's Markdown, or an empty text with a message when it cannot be read.
QString load_part(const QString& part) {
    const int hash = part.indexOf('#');
    const QString path = hash < 0 ? part : part.left(hash);
    bool ok = false;
    const QString text = read_text(path, &ok);
    if (!ok) {
        std::fprintf(stderr, "lumkit_manual: cannot read %s\n", qPrintable(path));
        return {};
    }
    if (hash < 0)
        return text;
    const QString section = section_of(text, part.mid(hash + 1));
    if (section.isEmpty())
        std::fprintf(stderr, "lumkit_manual: no section %s in %s\n", qPrintable(part.mid(hash + 1)),
                     qPrintable(path));
    return section;
}

// Every image of the document comes from `dir`, at most `width` wide.
bool attach_images(QTextDocument& doc, const QString& dir, qreal width) {
    bool ok = true;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextImageFormat format = fragment.charFormat().toImageFormat();
            if (!format.isValid())
                continue;
            const QString name = QFileInfo(format.name()).fileName();
            QImage image(dir + "/" + name);
            if (image.isNull()) {
                std::fprintf(stderr, "lumkit_manual: cannot read image %s/%s\n", qPrintable(dir),
                             qPrintable(name));
                ok = false;
                continue;
            }
            doc.addResource(QTextDocument::ImageResource, QUrl(format.name()), image);
            const qreal scale = qMin<qreal>(1.0, width / image.width());
            format.setWidth(image.width() * scale);
            format.setHeight(image.height() * scale);
            QTextCursor cursor(&doc);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(format);
        }
    }
    return ok;
}

// Code blocks in a smaller type, so that command lines of 100 columns fit the page.
void shrink_code_blocks(QTextDocument& doc) {
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (!block.blockFormat().hasProperty(QTextFormat::BlockCodeFence))
            continue;
        QTextCursor cursor(block);
        cursor.select(QTextCursor::BlockUnderCursor);
        QTextCharFormat format;
        format.setFontPointSize(7.0);
        cursor.mergeCharFormat(format);
    }
}

bool print_pdf(QTextDocument& doc, const QString& path) {
    const QString partial = path + ".part";
    {
        QPdfWriter writer(partial);
        writer.setTitle("Lumkit manual");
        writer.setCreator("Lumkit");
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter);
        writer.setResolution(300);
        doc.print(&writer);
    }
    QFile::remove(path);
    if (!QFile::rename(partial, path)) {
        std::fprintf(stderr, "lumkit_manual: could not write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: lumkit_manual OUT.pdf IMAGES_DIR PART...\n");
        return 2;
    }
    QString markdown;
    for (const QString& part : args.mid(3)) {
        const QString text = load_part(part);
        if (text.isEmpty())
            return 1;
        markdown += escape_angle_brackets(text) + "\n\n";
    }
    QTextDocument doc;
    QFont font("DejaVu Sans", 10);
    doc.setDefaultFont(font);
    doc.setMarkdown(markdown);
    // Text width on A4 with 18 mm margins, in the document's units (96 per inch).
    const qreal text_width = (210.0 - 36.0) / 25.4 * 96.0;
    shrink_code_blocks(doc);
    if (!attach_images(doc, args.at(2), text_width * 0.9))
        return 1;
    return print_pdf(doc, args.at(1)) ? 0 : 1;
}
