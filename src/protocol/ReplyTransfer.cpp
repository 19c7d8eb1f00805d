/*
 * Turns the signals of one network reply into a bounded body, in memory or in a file, or into one
 * recorded reason for giving up. The constructor wires the signals, starts both clocks and hooks
 * cancellation; from then on the certificate, the announced length and the arriving bytes are
 * checked as they come. A failed check goes through abortFor(), which keeps the first reason.
 * finish() belongs after the reply has ended and before the body is used.
 */
#include "protocol/ReplyTransfer.h"

#include "protocol/CertificatePin.h"

#include <QFile>
#include <QNetworkReply>
#include <QSslConfiguration>

ReplyTransfer::ReplyTransfer(QNetworkReply* reply, const QString& fingerprint, Limits limits,
                             const CancelToken& cancel, QFile* file)
    : m_reply(reply), m_fingerprint(fingerprint), m_limits(limits), m_cancel(cancel), m_file(file) {
    // With this much unread, Qt stops taking more from the socket, so a slow disk slows the sender
    // instead of filling memory.
    reply->setReadBufferSize(readBufferBytes);

    // Host-name and authority errors are expected for a self-signed phone certificate; the
    // fingerprint check in checkPeer() is what decides.
    connect(reply, &QNetworkReply::sslErrors, this, [this] {
        if (m_reply)
            m_reply->ignoreSslErrors();
    });
    // Emitted once per new connection, while Qt's network thread waits for us: aborting here
    // stops the request before it is written.
    connect(reply, &QNetworkReply::encrypted, this, &ReplyTransfer::checkPeer);
    connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyTransfer::checkAnnouncedLength);
    connect(reply, &QNetworkReply::readyRead, this, &ReplyTransfer::readBody);
    // Traffic in either direction restarts the idle clock, so a long upload is not taken for
    // silence; the overall clock is never restarted.
    const auto progressed = [this] { m_idle.start(); };
    connect(reply, &QNetworkReply::uploadProgress, this, progressed);
    connect(reply, &QNetworkReply::downloadProgress, this, progressed);

    m_idle.setSingleShot(true);
    m_idle.setInterval(m_limits.idle);
    connect(&m_idle, &QTimer::timeout, this, [this] { abortFor(Abort::timedOut); });
    m_overall.setSingleShot(true);
    m_overall.setInterval(m_limits.overall);
    connect(&m_overall, &QTimer::timeout, this, [this] { abortFor(Abort::timedOut); });
    m_idle.start();
    m_overall.start();

    if (m_cancel) {
        QPointer<ReplyTransfer> self = this;
        m_cancelHook = m_cancel->addHook([self] {
            if (self)
                self->cancel();
        });
    }
}

ReplyTransfer::~ReplyTransfer() {
    if (m_cancel && m_cancelHook)
        m_cancel->removeHook(m_cancelHook);
}

void ReplyTransfer::cancel() {
    abortFor(Abort::cancelled);
}

void ReplyTransfer::finish() {
    m_idle.stop();
    m_overall.stop();
    if (m_cancel && m_cancelHook) {
        m_cancel->removeHook(m_cancelHook);
        m_cancelHook = 0;
    }
    // Bytes may still be buffered with no readyRead to come; after an abort they are left unread.
    if (m_aborted == Abort::none && m_reply)
        readBody();
}

void ReplyTransfer::checkPeer() {
    m_idle.start();
    if (!m_reply)
        return;
    if (!CertificatePin::matches(m_reply->sslConfiguration().peerCertificate(), m_fingerprint))
        abortFor(Abort::cancelled);
}

void ReplyTransfer::checkAnnouncedLength() {
    m_idle.start();
    if (m_file || !m_reply)
        return;
    // A reply that announces no length passes here and is bounded while it is read.
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > m_limits.maxBodyBytes)
        abortFor(Abort::tooLarge);
}

void ReplyTransfer::readBody() {
    if (!m_reply || m_aborted != Abort::none)
        return;
    m_idle.start();
    if (m_file)
        readIntoFile();
    else
        readIntoMemory();
}

void ReplyTransfer::readIntoMemory() {
    const qint64 available = m_reply->bytesAvailable();
    // Checked before taking the bytes, so the body never exceeds the limit: with a limit of 100
    // and 90 held, 10 more are taken but 11 abort the reply.
    if (m_body.size() + available > m_limits.maxBodyBytes) {
        abortFor(Abort::tooLarge);
        return;
    }
    m_body += m_reply->read(available);
}

void ReplyTransfer::readIntoFile() {
    // Only the original itself goes to disk; an error page is not kept.
    const bool keep = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    while (m_reply->bytesAvailable() > 0) {
        const qint64 length = std::min(m_reply->bytesAvailable(), readBufferBytes);
        m_chunk.resize(length);
        const qint64 read = m_reply->read(m_chunk.data(), length);
        if (read <= 0)
            return;
        // Other bodies are still read, to empty the buffer so the reply can finish.
        if (!keep)
            continue;
        // A short write (the disk filling up) is retried, so the next one reports why.
        for (qint64 written = 0; written < read;) {
            const qint64 step = m_file->write(m_chunk.constData() + written, read - written);
            if (step <= 0) {
                // Saved before aborting, because the awaiter may read it during abort().
                m_fileError = m_file->errorString();
                abortFor(Abort::fileError);
                return;
            }
            written += step;
        }
    }
}

void ReplyTransfer::abortFor(Abort reason) {
    // The first reason stands: a cancel after a timeout leaves timedOut in place.
    if (m_aborted != Abort::none)
        return;
    m_aborted = reason;
    m_idle.stop();
    m_overall.stop();
    if (m_reply && !m_reply->isFinished())
        m_reply->abort();
}
