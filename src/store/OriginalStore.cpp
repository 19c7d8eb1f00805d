#include "store/OriginalStore.h"

#include "protocol/Errors.h"
#include "store/IndexFile.h"
#include "store/IndexKey.h"
#include "store/Leftovers.h"
#include "store/Log.h"
#include "store/PartFile.h"
#include "store/PrivateFileWriter.h"
#include "store/SafeFileName.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>

namespace {

QString defaultRoot() {
    QString downloads =
        QStandardPaths::standardLocations(QStandardPaths::DownloadLocation).value(0);
    // Without a Downloads folder from the platform, use the conventional one in the home folder.
    if (downloads.isEmpty())
        downloads = QDir::homePath() + QStringLiteral("/Downloads");
    return QDir(downloads).filePath(QStringLiteral("Orrila"));
}

QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

FileError systemError(const QString& path, int error) {
    return FileError(
        QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), qt_error_string(error)));
}

// Whether anything, a dangling symbolic link included, lies at the path. Errors other than "no
// such item" are thrown: treating them as "taken" would make reserve look forever.
bool occupied(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    throw systemError(path, errno);
}

void makeFolder(const QString& path, mode_t mode) {
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::stat(native.constData(), &status) == 0) {
        if (!S_ISDIR(status.st_mode))
            throw systemError(path, ENOTDIR);
        return; // an existing folder is left as it is
    }
    if (errno != ENOENT)
        throw systemError(path, errno);
    if (::mkdir(native.constData(), mode) != 0) {
        if (errno == EEXIST)
            return makeFolder(path, mode);
        throw systemError(path, errno);
    }
}

} // namespace

OriginalStore::OriginalStore() : OriginalStore(defaultRoot()) {}

OriginalStore::OriginalStore(const QString& root)
    : m_root(QDir::cleanPath(QFileInfo(root).absoluteFilePath())) {
    // What a killed run left half written; a running instance's files are locked and stay.
    Leftovers::remove(m_root);
    // Read on a thread of its own so start-up never waits for it; asked for when first needed.
    m_loading = std::async(std::launch::async, [path = joined(m_root, indexName())] {
        return IndexFile::read(path).value_or(IndexFile::Entries{});
    });
}

OriginalStore::~OriginalStore() {
    // Nothing recorded is lost; the saves that outlive the store find it gone.
    flush();
    m_alive.reset();
}

QHash<QString, OriginalStore::Entry>& OriginalStore::entries() const {
    if (m_loading.valid())
        m_entries = m_loading.get();
    return m_entries;
}

QString OriginalStore::indexName() {
    return QStringLiteral(".orrila-index.json");
}

QUrl OriginalStore::directoryURL() {
    // Parents first, like mkdir -p; a folder that exists keeps its mode. The folder is private
    // (0700): a phone's photos are nobody else's to list. Missing parents get 0777 less the umask,
    // as mkdir -p makes them, and the originals inside follow the umask, so a copy dragged
    // elsewhere is an ordinary file.
    const QStringList parts = m_root.split(u'/', Qt::SkipEmptyParts);
    QString path;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        path += u'/' + parts[i];
        makeFolder(path, i + 1 == parts.size() ? 0700 : 0777);
    }
    return QUrl::fromLocalFile(m_root);
}

std::optional<QUrl> OriginalStore::existing(const Media& media, const QString& identity) const {
    const QHash<QString, Entry>& known = entries();
    const auto entry = known.constFind(key(media, identity));
    if (entry == known.constEnd() || entry->size != media.size ||
        !SafeFileName::isSingleComponent(entry->fileName))
        return std::nullopt;
    const QString path = joined(m_root, entry->fileName);
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size != entry->size)
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

QUrl OriginalStore::reserve(const Media& media) {
    directoryURL();
    const SafeFileName::Parts parts = nameParts(media);
    for (qint64 n = 1;; ++n) {
        const QString candidate = SafeFileName::candidate(parts, n);
        // Mending makes this hold by construction; checked so no name can ever leave the folder.
        if (!SafeFileName::isSingleComponent(candidate))
            throw FileError(QStringLiteral("Cannot make a file name for item %1.").arg(media.id));
        const QString path = joined(m_root, candidate);
        const QUrl url = QUrl::fromLocalFile(path);
        if (m_reserved.contains(url) || occupied(path))
            continue;
        m_reserved.insert(url);
        return url;
    }
}

OriginalSave OriginalStore::beginSave(const Media& media, const QString& identity) {
    const QUrl destination = reserve(media);
    std::unique_ptr<PartFile> file;
    try {
        // Beside the destination, so putting it there is a rename.
        file = std::make_unique<PartFile>(m_root);
    } catch (...) {
        release(destination);
        throw;
    }
    ++m_receiving;
    return OriginalSave(*this, m_alive, media, identity, destination, std::move(file));
}

QCoro::Task<QUrl> OriginalStore::fetch(Media media, QString identity, Write write) {
    // Not the overridable lookup: this is one call into the store, whoever watches its calls.
    if (const std::optional<QUrl> saved = OriginalStore::existing(media, identity))
        co_return *saved;
    OriginalSave save = beginSave(media, identity);
    QCoro::Task<void> written = write(save.file());
    co_await written;
    // The store may be gone by now; the save knows.
    co_return co_await save.commit();
}

void OriginalStore::flush() {
    m_saves.flush();
}

SafeFileName::Parts OriginalStore::nameParts(const Media& media) {
    QString name = SafeFileName::mended(media.fileName());
    if (name == indexName())
        name = QStringLiteral("media-%1.json").arg(media.id);
    return SafeFileName::split(name);
}

void OriginalStore::record(const Media& media, const QString& identity, const QUrl& url) {
    entries().insert(key(media, identity), Entry{url.fileName(), media.size});
}

void OriginalStore::writeIndex() {
    // A failed write keeps the entry for this run only; the caller is not told.
    if (!PrivateFileWriter::write(joined(m_root, indexName()), IndexFile::encode(entries())))
        qCWarning(lcStore) << "Index not saved; the entry lasts for this run only";
}

void OriginalStore::release(const QUrl& url) {
    m_reserved.remove(url);
}

QString OriginalStore::key(const Media& media, const QString& identity) {
    const QByteArray json = IndexKey::compactJsonArray(
        {identity, QString::number(media.id), QString::number(media.added),
         QString::number(media.size), media.fileName()});
    return QString::fromLatin1(QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex());
}
