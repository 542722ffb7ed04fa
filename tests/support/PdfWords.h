#pragma once
// The words of a PDF with their boxes, as pdftotext -bbox reads them: what
// a reader of the printed page gets, for tests of where text lands.

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

struct TWord {
    double XMin, YMin, XMax, YMax;
    QString Text;
};

struct TPdfText {
    bool Ok = false;
    QString Error;
    std::vector<std::vector<TWord>> Pages;
    std::vector<std::pair<double, double>> PageSizes;  // width and height in points
};

inline QString Unescape(QString text)
{
    text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&apos;", "'");
    return text.replace("&amp;", "&");
}

// The fonts set "ff", "fl" ... as one ligature glyph; a reader sees letters.
inline QString WithoutLigatures(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i].unicode() >= 0xFB00 && text[i].unicode() <= 0xFB06) {
            const QString letters = QString(text[i]).normalized(QString::NormalizationForm_KC);
            text.replace(i, 1, letters);
            i += letters.size() - 1;
        }
    return text;
}

// The words of every page with their boxes in points, as pdftotext reads them.
inline TPdfText ReadPdf(const QString& file)
{
    TPdfText result;
    QProcess process;
    process.start("pdftotext", {"-bbox", file, "-"});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        result.Error = "pdftotext failed: " + QString::fromLocal8Bit(process.readAllStandardError());
        return result;
    }
    const QString html = QString::fromUtf8(process.readAllStandardOutput());
    static const QRegularExpression token(
        R"re(<page width="([\d.]+)" height="([\d.]+)"|<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>)re");
    for (auto it = token.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith("<page")) {
            result.Pages.emplace_back();
            result.PageSizes.emplace_back(m.captured(1).toDouble(), m.captured(2).toDouble());
            continue;
        }
        if (result.Pages.empty())
            continue;
        result.Pages.back().push_back({m.captured(3).toDouble(), m.captured(4).toDouble(), m.captured(5).toDouble(),
                                       m.captured(6).toDouble(), WithoutLigatures(Unescape(m.captured(7)))});
    }
    result.Ok = true;
    return result;
}

// The first occurrence of a phrase on a page: from the first word's left
// and top to the last word's right. Text stays empty when the phrase is missing.
inline TWord FindPhrase(const std::vector<TWord>& words, const QString& phrase)
{
    const QStringList parts = phrase.split(' ', Qt::SkipEmptyParts);
    const std::size_t n = std::size_t(parts.size());
    for (std::size_t i = 0; i + n <= words.size(); ++i) {
        bool match = true;
        for (std::size_t k = 0; k < n && match; ++k)
            match = words[i + k].Text == parts[qsizetype(k)];
        if (match) {
            TWord found = words[i];
            found.XMax = words[i + n - 1].XMax;
            found.Text = phrase;
            return found;
        }
    }
    return {};
}

inline bool HavePdfToText() { return !QStandardPaths::findExecutable("pdftotext").isEmpty(); }
