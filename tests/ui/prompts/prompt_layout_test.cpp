#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <memory>

#include "core/text/text_table.h"
#include "tests/support/sandbox.h"
#include "tests/ui/prompts/prompt_test_support.h"
#include "ui/prompts/clipboard_question.h"
#include "ui/prompts/credentials_prompt.h"
#include "ui/prompts/new_download_prompt.h"

// Every prompt in every shipped language lays out so that no caption is cut and the buttons
// sit below the rest. With BRENLOFT_SHOT_DIR set, each one is also saved as a picture there.

namespace {

const QString LongUrl = QStringLiteral(
    "http://mirror.files.example/pub/releases/2024/stable/"
    "brenloft-sample-archive-with-a-long-name_x86_64.tar.gz?token=8f2a9c41d77e0b3a");

std::unique_ptr<QDialog> Form1(const TextTable& t, bool withLogin) {
    auto prompt = std::make_unique<NewDownloadPrompt>(t);
    prompt->setUrl(withLogin ? QStringLiteral("ftp://joe:secret@ftp.example/pub/a.iso") : LongUrl);
    return prompt;
}

std::unique_ptr<QDialog> WantDown(const TextTable& t) {
    auto question = std::make_unique<ClipboardQuestion>(t);
    question->setUrl(LongUrl);
    return question;
}

std::unique_ptr<QDialog> Authen(const TextTable& t) {
    auto prompt = std::make_unique<CredentialsPrompt>(t);
    prompt->SetInfo(LongUrl, QStringLiteral("joe"), QString());
    return prompt;
}

QRect InDialog(const QWidget* w, const QDialog* d) {
    return QRect(w->mapTo(d, QPoint(0, 0)), w->size());
}

void ExpectTidy(QDialog* dialog, const QString& name) {
    SCOPED_TRACE(name.toStdString());
    const QRect inside = dialog->rect();
    QDialogButtonBox* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    int lowestControl = 0;
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QLabel*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QAbstractButton*>(w) || qobject_cast<QPlainTextEdit*>(w);
        if (!control || !w->isVisible() || buttons->isAncestorOf(w)) {
            continue;
        }
        const QString what = w->objectName() + QStringLiteral(" ") + w->metaObject()->className();
        const QRect r = InDialog(w, dialog);
        EXPECT_TRUE(inside.contains(r)) << what.toStdString();
        lowestControl = qMax(lowestControl, r.bottom());
        if (auto* label = qobject_cast<QLabel*>(w); label != nullptr && label->pixmap().isNull()) {
            if (label->hasHeightForWidth()) {
                EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                    << what.toStdString();
            } else {
                EXPECT_GE(label->width(), label->sizeHint().width()) << what.toStdString();
            }
        }
        if (auto* check = qobject_cast<QCheckBox*>(w)) {
            EXPECT_GE(check->width(), check->sizeHint().width()) << what.toStdString();
        }
    }
    const QRect box = InDialog(buttons, dialog);
    EXPECT_GT(box.top(), lowestControl) << "buttons below the rest";
    int rightmost = 0;
    for (QAbstractButton* b : buttons->buttons()) {
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
        rightmost = qMax(rightmost, InDialog(b, dialog).right());
    }
    EXPECT_GE(rightmost, inside.right() - 2 * dialog->layout()->contentsMargins().right())
        << "buttons at the right";
}

}  // namespace

TEST(PromptLayout, NothingIsCutInAnyShippedLanguage) {
    const QStringList folders{SourcePath(QStringLiteral("data/lang"))};
    const QString shots = qEnvironmentVariable("BRENLOFT_SHOT_DIR");
    for (const QString& language : {QStringLiteral("english"), QStringLiteral("francais")}) {
        TextTable texts;
        ASSERT_TRUE(LoadLanguage(texts, QStringLiteral("english"), folders));
        ASSERT_TRUE(LoadLanguage(texts, language, folders));
        std::vector<std::pair<QString, std::unique_ptr<QDialog>>> windows;
        windows.emplace_back(QStringLiteral("form1"), Form1(texts, false));
        windows.emplace_back(QStringLiteral("form1-login"), Form1(texts, true));
        windows.emplace_back(QStringLiteral("wantdown"), WantDown(texts));
        windows.emplace_back(QStringLiteral("authen"), Authen(texts));
        for (auto& [name, dialog] : windows) {
            dialog->show();
            QApplication::processEvents();
            ExpectTidy(dialog.get(), language + u'-' + name);
            if (!shots.isEmpty()) {
                QDir().mkpath(shots);
                dialog->grab().save(
                    QDir(shots).filePath(language + u'-' + name + QStringLiteral(".png")));
            }
        }
    }
}

TEST(PromptLayout, Form1GrowsForTheLoginFieldsAndFoldsBackWithoutThem) {
    const TextTable texts = NumberedTable();
    NewDownloadPrompt prompt(texts);
    prompt.show();
    QApplication::processEvents();
    const int folded = prompt.height();
    auto* box = prompt.findChild<QCheckBox*>(QStringLiteral("Check1"));
    ASSERT_NE(box, nullptr);

    box->click();
    QApplication::processEvents();
    EXPECT_GT(prompt.height(), folded);
    ExpectTidy(&prompt, QStringLiteral("ticked"));

    box->click();
    QApplication::processEvents();
    EXPECT_EQ(prompt.height(), folded);
    ExpectTidy(&prompt, QStringLiteral("unticked again"));
}
