// pdkbuild: writes the icon library PDK.dll from SVG files.
//
//   pdkbuild --output PDK.dll --slots 12 1=tempo.svg 3=accent.svg ...
//
// Slot i of the library holds id i, so the pictures are the same whether the program asks for
// them by id or by position; slots without a picture are written as empty entries.

#include "icons/format/iconlibraryformat.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QSaveFile>
#include <QTextStream>
#include <QXmlStreamReader>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Judges XML syntax only: it reads every token to the end. The loop also stops at the first error,
// because atEnd() turns true there, so hasError() after it tells the two endings apart.
bool isWellFormedXml(const QByteArray &document)
{
    QXmlStreamReader reader(document);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

// "id=path" pairs → the SVG document of each id, or an error text.
std::optional<QMap<quint32, QByteArray>> readPictures(const QStringList &arguments, int slotCount,
                                                      QString *error)
{
    // The first bad argument ends the whole run: the caller gets nullopt and the reason in *error,
    // never a partly filled map.
    QMap<quint32, QByteArray> pictures;
    for (const QString &argument : arguments) {
        const qsizetype equals = argument.indexOf(u'=');
        bool idOk = false;
        // For "3=accent.svg", equals is 1, the id is 3 and the path starts at index 2. Without an
        // equals sign idOk stays false, so the check below rejects the argument before sliced() is
        // reached.
        const uint id = equals < 0 ? 0 : argument.first(equals).toUInt(&idOk);
        // The cast relies on main() having refused counts below 1. With 12 slots the ids 0 to 11
        // pass.
        if (!idOk || id >= uint(slotCount)) {
            *error = u"not an id=file.svg pair with 0 <= id < slots: "_s + argument;
            return std::nullopt;
        }
        // insert() would silently replace the earlier picture, so a repeated id has to be caught
        // here.
        if (pictures.contains(id)) {
            *error = u"id given twice: "_s + argument;
            return std::nullopt;
        }
        QFile file(argument.sliced(equals + 1));
        if (!file.open(QIODevice::ReadOnly)) {
            *error = u"cannot read "_s + file.fileName() + u": "_s + file.errorString();
            return std::nullopt;
        }
        const QByteArray document = file.readAll();
        // An empty document is refused because an empty entry in the library means a slot without
        // a picture.
        if (document.isEmpty() || !isWellFormedXml(document)) {
            *error = u"not a well-formed SVG document: "_s + file.fileName();
            return std::nullopt;
        }
        pictures.insert(id, document);
    }
    return pictures;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Writes the icon library from SVG pictures."_s);
    parser.addHelpOption();
    const QCommandLineOption outputOption(u"output"_s, u"The library file to write."_s, u"file"_s);
    const QCommandLineOption slotCountOption(u"slots"_s, u"Number of slots; slot i holds id i."_s,
                                             u"count"_s);
    parser.addOption(outputOption);
    parser.addOption(slotCountOption);
    parser.addPositionalArgument(u"pictures"_s, u"id=file.svg pairs."_s, u"[id=file.svg...]"_s);
    parser.process(application);

    QTextStream errors(stderr);
    bool slotCountOk = false;
    const int slotCount = parser.value(slotCountOption).toInt(&slotCountOk);
    // A missing --slots yields an empty string, which toInt() rejects, so slotCountOk covers that
    // case too. Usage errors exit with 2, later failures with 1.
    if (!parser.isSet(outputOption) || !slotCountOk || slotCount <= 0 ||
        uint(slotCount) > IconLibraryFormat::kMaxEntries) {
        errors << "pdkbuild: --output and --slots (1 to " << IconLibraryFormat::kMaxEntries
               << ") are required\n";
        return 2;
    }

    QString error;
    const auto pictures = readPictures(parser.positionalArguments(), slotCount, &error);
    if (!pictures) {
        errors << "pdkbuild: " << error << '\n';
        return 1;
    }
    QList<IconLibraryFormat::Entry> entries;
    // Entries are appended in slot order, which is what makes position and id agree. value() gives
    // an empty array for an id without a picture: with 12 slots and only 1 and 3 given, slots 0, 2
    // and 4 to 11 are empty.
    for (int slot = 0; slot < slotCount; ++slot)
        entries.append({quint32(slot), pictures->value(quint32(slot))});
    const std::optional<QByteArray> library = IconLibraryFormat::encode(entries);
    if (!library) {
        errors << "pdkbuild: the pictures do not fit the library format\n";
        return 1;
    }

    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // open or short write leaves an existing library as it was.
    QSaveFile output(parser.value(outputOption));
    if (!output.open(QIODevice::WriteOnly) || output.write(*library) != library->size() ||
        !output.commit()) {
        errors << "pdkbuild: cannot write " << output.fileName() << ": " << output.errorString()
               << '\n';
        return 1;
    }
    return 0;
}
