#pragma once

#include "tools/tool_executor.h"

#include <QString>
#include <QUrl>

namespace tolva {

// web_search: up to eight results (title, snippet, address) scraped from a search
// engine's HTML-only results page at <root>/html/?q=<query>. The root is given so
// tests and other deployments can point it elsewhere.
class WebSearchExecutor final : public ToolExecutor {
public:
    static QUrl defaultSearchRoot();

    explicit WebSearchExecutor(QUrl searchRoot = defaultSearchRoot()) : searchRoot_(std::move(searchRoot)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

    // The query as it goes into the address: what a URL query allows stays, except
    // "&", "+" and "=", which would end the value or stand for a blank there, so
    // "C++" and "a&b" are searched as typed.
    static QByteArray encodedQuery(const QString& query);
    // The answer for a results page.
    static QString answerForPage(const QString& query, const QByteArray& page);

private:
    QUrl searchRoot_;
};

// read_url: one page as plain text (scripts, styles and tags gone, white space
// folded), cut at 12000 characters.
class ReadURLExecutor final : public ToolExecutor {
public:
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

    // The page text of a body already decoded.
    static QString cleanedPageText(const QString& html);
};

// fetch_json: a JSON document pretty-printed with sorted keys, cut at 15000
// characters.
class FetchJsonExecutor final : public ToolExecutor {
public:
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;
};

} // namespace tolva
