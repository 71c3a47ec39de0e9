#pragma once
// Keeps a numbered file for every request roundtime-stub receives, so that tests can
// check what the client sent, field by field and byte by byte.

#include <QByteArray>
#include <QJsonArray>
#include <QString>

#include <mutex>
#include <string>

namespace rtstub {

class Recorder {
public:
    // Creates the directory when needed; numbering goes on after the highest number
    // already there, so a restarted stub never overwrites an earlier record.
    bool open(const QString& dir, QString* error);

    // The next running number, starting at 1.
    int take();

    // Writes DIR/NNNN-<suffix> so that a reader sees either no file or the whole file.
    bool write(int number, const QString& suffix, const QByteArray& bytes, QString* error) const;

private:
    QString dir_;
    std::mutex mutex_;
    int next_ = 1;
};

// The fields of an application/x-www-form-urlencoded body in the order sent, each as
// {"name": ..., "value": ...} with "+" and %XX decoded.
QJsonArray decodeForm(const std::string& body);

}  // namespace rtstub
