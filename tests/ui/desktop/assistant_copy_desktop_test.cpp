// The copy of an assistant row reaches the desktop's clipboard: another program
// reads exactly the stored markdown.
#include "desktop_app.h"
#include "ui/chat/assistant_action_bar.h"
#include "ui/chat/message_row.h"

#include <QAbstractButton>
#include <QProcess>

namespace tolva::test {
namespace {

using namespace Qt::StringLiterals;

class AssistantCopyDesktopTest : public DesktopApp {};

TEST_F(AssistantCopyDesktopTest, XclipReadsTheMarkdownSourceOfTheRow) {
    ContentView& content = launch();
    const QString source = u"## Plan\n\n- **bold** and `code`\n\u00FCber \U0001F44D\n"_s;
    vm().createNewConversation();
    appendToCurrent(vm(), {Message::make(Message::Role::user, u"Plan it"_s),
                           Message::make(Message::Role::assistant, source)});
    MessageRow* row = nullptr;
    ASSERT_TRUE(pumpUntil(
        [&] {
            for (MessageRow* candidate : content.findChildren<MessageRow*>()) {
                if (candidate->message().content == source && candidate->isVisible()) {
                    row = candidate;
                    return true;
                }
            }
            return false;
        },
        kPatienceMs));
    row->setHovered(true);
    ASSERT_NE(row->actionBar(), nullptr);
    QTest::mouseClick(row->actionBar()->copyButton(), Qt::LeftButton);
    EXPECT_EQ(row->actionBar()->copyButton()->accessibleName(), u"Copied to clipboard"_s);

    // The clipboard is served by this process, so its loop runs while xclip asks.
    QProcess xclip;
    xclip.start(u"xclip"_s, {u"-o"_s, u"-selection"_s, u"clipboard"_s, u"-t"_s, u"UTF8_STRING"_s});
    ASSERT_TRUE(pumpUntil([&] { return xclip.state() == QProcess::NotRunning; }, kPatienceMs));
    EXPECT_EQ(xclip.exitCode(), 0) << xclip.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(xclip.readAllStandardOutput()), source);
}

} // namespace
} // namespace tolva::test
