/*
 * Joins strings into single display texts: arguments with blanks between them, failure lines with
 * the last one in brackets.
 */
#include "ffmpeg/RunText.h"



namespace sonimage::workflow {

QString ArgumentText(const std::vector<std::string>& Arguments)
{
    QStringList parts;
    for (const std::string& argument : Arguments) {
        const QString text = QString::fromStdString(argument);
        // An empty argument is quoted too, so it shows as "" instead of vanishing between two
        // blanks.
        const bool plain = !text.isEmpty() && !text.contains(' ') && !text.contains('"') && !text.contains('\'');
        parts << (plain ? text : "\"" + text + "\"");
    }
    return parts.join(' ');
}

QString FailureLines(const QString& FirstCause, const QString& LastLine)
{
    if (FirstCause.isEmpty() || FirstCause == LastLine)
        return LastLine;
    return FirstCause + " (" + LastLine + ")";
}

} // namespace sonimage::workflow
