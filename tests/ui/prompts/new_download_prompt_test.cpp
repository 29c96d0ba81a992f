#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "tests/ui/prompts/prompt_test_support.h"
#include "ui/language/apply_language.h"
#include "ui/prompts/new_download_prompt.h"

namespace {

template <typename W>
W* Control(QDialog* dialog, const char* name) {
    W* w = dialog->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

QPlainTextEdit* UrlBox(QDialog* d) {
    return Control<QPlainTextEdit>(d, "Text1");
}
QCheckBox* NeedsLogin(QDialog* d) {
    return Control<QCheckBox>(d, "Check1");
}
QLineEdit* UserBox(QDialog* d) {
    return Control<QLineEdit>(d, "Text2");
}
QLineEdit* PasswordBox(QDialog* d) {
    return Control<QLineEdit>(d, "Text3");
}
void Click(QDialog* d, const char* button) {
    Control<QPushButton>(d, button)->click();
}

// Runs the add command's prompt with `act` standing in for the user.
std::optional<NewDownloadAnswer> Ask(const QString& prefill, std::function<void(QDialog*)> act) {
    const TextTable texts = NumberedTable();
    WhenModalOpens(std::move(act));
    return AskNewDownload(nullptr, texts, prefill);
}

}  // namespace

TEST(NewDownloadPrompt, NamedControlsCarryTheirEntriesOnLoad) {
    const TextTable texts = NumberedTable();
    NewDownloadPrompt prompt(texts);
    EXPECT_EQ(prompt.objectName(), QStringLiteral("Form1"));
    EXPECT_EQ(prompt.windowTitle(), Entry(695));
    EXPECT_EQ(TagNumber(prompt.property(TagProperty)), 695);
    EXPECT_EQ(prompt.answer(), QStringLiteral("CANCEL"));

    EXPECT_EQ(UrlBox(&prompt)->toPlainText(), QStringLiteral("http://"));
    EXPECT_EQ(UrlBox(&prompt)->textCursor().position(), 7);
    EXPECT_EQ(NeedsLogin(&prompt)->text(), Entry(657));
    EXPECT_FALSE(NeedsLogin(&prompt)->isChecked());
    EXPECT_EQ(Control<QLabel>(&prompt, "Label1")->text(), Entry(658));
    EXPECT_EQ(Control<QLabel>(&prompt, "Label2")->text(), Entry(659));
    EXPECT_EQ(PasswordBox(&prompt)->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(Control<QPushButton>(&prompt, "Command1")->text(), Entry(696));
    EXPECT_EQ(Control<QPushButton>(&prompt, "Command2")->text(), Entry(697));
    EXPECT_EQ(Control<QPushButton>(&prompt, "Command3")->text(), Entry(698));
    EXPECT_FALSE(Control<QLabel>(&prompt, "Image1")->pixmap().isNull());
}

TEST(NewDownloadPrompt, AnswersNowLaterOrNothing) {
    const QString url = QStringLiteral("http://files.example/a.zip");
    auto now = Ask(url, [](QDialog* d) { Click(d, "Command1"); });
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->word, QStringLiteral("NOW"));
    EXPECT_EQ(now->urls, QStringList{url});
    EXPECT_EQ(now->user, QString());
    EXPECT_EQ(now->password, QString());

    auto later = Ask(url, [](QDialog* d) { Click(d, "Command2"); });
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(later->word, QStringLiteral("LATER"));
    EXPECT_EQ(later->urls, QStringList{url});

    // Enter in the address box is the default answer, not a line break.
    auto enter = Ask(url, [](QDialog* d) { QTest::keyClick(UrlBox(d), Qt::Key_Return); });
    ASSERT_TRUE(enter.has_value());
    EXPECT_EQ(enter->word, QStringLiteral("NOW"));
    EXPECT_EQ(enter->urls, QStringList{url});

    EXPECT_FALSE(Ask(url, [](QDialog* d) { Click(d, "Command3"); }).has_value());
    EXPECT_FALSE(Ask(url, [](QDialog* d) { d->close(); }).has_value());
    EXPECT_FALSE(Ask(url, [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }).has_value());
}

TEST(NewDownloadPrompt, TakesThePrefillAsGivenAndHandsBackTheAddressWithoutLineBreaks) {
    // Which clipboard texts qualify is the caller's rule; the prompt shows what it is given.
    auto upper =
        Ask(QStringLiteral("HTTP://Files.Example/A.zip"), [](QDialog* d) { Click(d, "Command1"); });
    ASSERT_TRUE(upper.has_value());
    EXPECT_EQ(upper->urls, QStringList{QStringLiteral("HTTP://Files.Example/A.zip")});

    // Each line is a download of its own: the usable ones go at once, the box keeps the others
    // with the reason for each and stays open until they are usable.
    QList<NewDownloadAnswer> early;
    QString problems;
    QString kept;
    const TextTable texts = NumberedTable();
    WhenModalOpens([&](QDialog* d) {
        Click(d, "Command2");
        kept = UrlBox(d)->toPlainText();
        problems = Control<QLabel>(d, "Problems")->text();
        UrlBox(d)->setPlainText(QStringLiteral("http://files.example/x.zip"));
        Click(d, "Command2");
    });
    auto pasted = AskNewDownload(
        nullptr, texts,
        QStringLiteral("  http://files.example/a.zip\r\nhtp://x\n\nftp://files.example/b.iso \r\n"),
        [&](const NewDownloadAnswer& a) { early << a; });
    ASSERT_EQ(early.size(), 1);
    EXPECT_EQ(early[0].word, QStringLiteral("LATER"));
    EXPECT_EQ(early[0].urls,
              (QStringList{"http://files.example/a.zip", "ftp://files.example/b.iso"}));
    EXPECT_EQ(kept, QStringLiteral("htp://x"));
    EXPECT_TRUE(problems.contains(QStringLiteral("htp://x — not an http://")))
        << problems.toStdString();
    ASSERT_TRUE(pasted.has_value());
    EXPECT_EQ(pasted->urls, QStringList{"http://files.example/x.zip"});
}

TEST(NewDownloadPrompt, FtpLoginTypedInTheAddressFillsTheFields) {
    const TextTable texts = NumberedTable();
    NewDownloadPrompt prompt(texts);
    prompt.show();
    QPlainTextEdit* url = UrlBox(&prompt);
    url->clear();
    QTest::keyClicks(url, QStringLiteral("ftp://files.example/pub/a.zip"));
    EXPECT_FALSE(NeedsLogin(&prompt)->isChecked()) << "anonymous needs no fields";
    EXPECT_FALSE(UserBox(&prompt)->isEnabled());

    url->clear();
    QTest::keyClicks(url, QStringLiteral("FTP://joe:s3cret@files.example:2121/pub/a.zip"));
    EXPECT_TRUE(NeedsLogin(&prompt)->isChecked());
    EXPECT_TRUE(UserBox(&prompt)->isEnabled());
    EXPECT_TRUE(UserBox(&prompt)->isVisible());
    EXPECT_EQ(UserBox(&prompt)->text(), QStringLiteral("joe"));
    EXPECT_EQ(PasswordBox(&prompt)->text(), QStringLiteral("s3cret"));
}

TEST(NewDownloadPrompt, FtpFieldsChangedBeforeChoosingTravelInsideTheAddress) {
    auto answer = Ask(QStringLiteral("ftp://joe:old@files.example:2121/pub/a.zip"), [](QDialog* d) {
        EXPECT_TRUE(NeedsLogin(d)->isChecked());
        PasswordBox(d)->setText(QStringLiteral("new"));
        Click(d, "Command1");
    });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->urls,
              QStringList{QStringLiteral("ftp://joe:new@files.example:2121/pub/a.zip")});
    EXPECT_EQ(answer->user, QStringLiteral("joe"));
    EXPECT_EQ(answer->password, QStringLiteral("new"));

    // A login typed for an address that had none goes into it as well.
    answer = Ask(QStringLiteral("ftp://files.example/a.zip"), [](QDialog* d) {
        NeedsLogin(d)->click();
        UserBox(d)->setText(QStringLiteral("ann"));
        PasswordBox(d)->setText(QStringLiteral("pw"));
        Click(d, "Command2");
    });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->urls, QStringList{QStringLiteral("ftp://ann:pw@files.example/a.zip")});
}

TEST(NewDownloadPrompt, HttpLoginGoesBackBesideTheAddressOnlyWhileTheBoxIsTicked) {
    const QString url = QStringLiteral("http://files.example/private/a.zip");
    auto ticked = Ask(url, [](QDialog* d) {
        EXPECT_FALSE(UserBox(d)->isEnabled());
        NeedsLogin(d)->click();
        EXPECT_TRUE(UserBox(d)->isEnabled());
        EXPECT_TRUE(PasswordBox(d)->isEnabled());
        QTest::keyClicks(UserBox(d), QStringLiteral("joe"));
        QTest::keyClicks(PasswordBox(d), QStringLiteral("pw"));
        Click(d, "Command1");
    });
    ASSERT_TRUE(ticked.has_value());
    EXPECT_EQ(ticked->urls, QStringList{url});
    EXPECT_EQ(ticked->user, QStringLiteral("joe"));
    EXPECT_EQ(ticked->password, QStringLiteral("pw"));

    auto untickedAgain = Ask(url, [](QDialog* d) {
        NeedsLogin(d)->click();
        UserBox(d)->setText(QStringLiteral("joe"));
        PasswordBox(d)->setText(QStringLiteral("pw"));
        NeedsLogin(d)->click();
        EXPECT_FALSE(UserBox(d)->isEnabled());
        EXPECT_FALSE(PasswordBox(d)->isEnabled());
        Click(d, "Command1");
    });
    ASSERT_TRUE(untickedAgain.has_value());
    EXPECT_EQ(untickedAgain->user, QString());
    EXPECT_EQ(untickedAgain->password, QString());
}

TEST(NewDownloadPrompt, AChecksumGoesOnlyWithOneAddressAndOnlyWhenItReadsAsOne) {
    const QString url = QStringLiteral("http://files.example/a.iso");
    const QString hex(40, u'B');
    QStringList problems;
    QString kept;
    auto answer = Ask(url, [&](QDialog* d) {
        auto* sum = Control<QLineEdit>(d, "TextChecksum");
        sum->setText(QStringLiteral("sha-256=") + hex);  // 40 digits are no SHA-256
        Click(d, "Command1");
        problems << Control<QLabel>(d, "Problems")->text();
        kept = UrlBox(d)->toPlainText();
        sum->setText(hex);
        UrlBox(d)->setPlainText(url + QStringLiteral("\nhttp://files.example/b.iso"));
        Click(d, "Command1");
        problems << Control<QLabel>(d, "Problems")->text();
        UrlBox(d)->setPlainText(url);
        Click(d, "Command1");
    });
    EXPECT_EQ(problems, (QStringList{Entry(1365), Entry(1366)}));
    EXPECT_EQ(kept, url);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->urls, QStringList{url});
    EXPECT_EQ(answer->checksum, (Checksum{DigestKind::Sha1, hex.toLower()}));
}
