// Every help context the windows ask for leads to a page built into the program.

#include "desktop/helpwindow.h"

#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

using namespace orva::desktop;

namespace {

// Walks a table of context numbers through helpPageFor and opens each returned address as a
// resource of the program; 4242 has no page of its own and must lead to the contents page.
TEST(HelpTest, EveryContextHasItsOwnPageAndAnUnknownOneTheContents) {
    const struct {
        int context;
        const char* page;
    } cases[] = {{1600, "login.html"},           {999999, "synchronization.html"},
                 {1000, "select.html"},          {1100, "schedule.html"},
                 {1200, "global-settings.html"}, {1300, "review-firms.html"},
                 {1400, "connection.html"},      {4242, "index.html"}};
    for (const auto& c : cases) {
        const QString url = helpPageFor(c.context);
        EXPECT_EQ(url, QStringLiteral("qrc:/help/") + QLatin1String(c.page)) << c.context;
        // QFile wants a resource as ":/help/login.html", not as a qrc address, so the path of the
        // URL goes behind a colon.
        QFile page(QStringLiteral(":") + QUrl(url).path());
        ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << url.toStdString();
        EXPECT_TRUE(page.readAll().contains("href=\"help.css\""));
    }
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/help/help.css")));
}

}  // namespace
