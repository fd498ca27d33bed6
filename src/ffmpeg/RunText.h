#pragma once
// The texts of an ffmpeg run for the log and for a failure message.
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace sonimage::workflow {

// An argument list as one text for the log: entries holding blanks or quotes in double quotes.
QString ArgumentText(const std::vector<std::string>& Arguments);

// What a failed run said: its first line that names a cause and, in brackets, its last; or
// the last alone.
QString FailureLines(const QString& FirstCause, const QString& LastLine);

} // namespace sonimage::workflow
