// Adding a download against a real nginx: invalid addresses, the fields an address fills,
// typed logins, starting now or later under the limit, the save-as dialog, every kind of
// duplicate, and a full list.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "core/download_list/list_additions.h"
#include "tests/engine/queue_test_harness.h"

using namespace queue_test;

namespace {

class AddDownloadTest : public QueueTest {
protected:
    int add(const QString& address, int deferFlag = 0) {
        AddRequest request = Request(address, deferFlag);
        return add(request);
    }
    int add(AddRequest& request) { return AddDownload(engine->ctx, *queue, prompts, request); }

    ScriptedAddPrompts prompts;
};

}  // namespace

TEST_F(AddDownloadTest, AnInvalidAddressIsRefusedWithAMessage) {
    for (const char* address : {"htp://127.0.0.1/a.bin", "http://127.0.0.1", "mailto:x@y"}) {
        EXPECT_EQ(add(QString::fromUtf8(address)), 0) << address;
    }
    EXPECT_EQ(prompts.errors, QStringList(3, engine->texts.text(400)));
    EXPECT_FALSE(prompts.errors.front().isEmpty());
    EXPECT_EQ(engine->list.DownloadCount, 0);
    EXPECT_TRUE(windows.events.isEmpty());
    EXPECT_EQ(listChanges, 0);
}

// An FTP address brings its login, port and protocol; added "LATER", it waits untouched.
TEST_F(AddDownloadTest, AnFtpAddressFillsTheRecordAndWaitsWhenAddedLater) {
    AddRequest request =
        Request(QStringLiteral("ftp://mirror:s3cret@127.0.0.1:2121/pub/my file.bin"), -1, -1);
    const int slot = add(request);
    ASSERT_EQ(slot, 1);
    EXPECT_EQ(request.url, QStringLiteral("ftp://mirror:s3cret@127.0.0.1:2121/pub/my%20file.bin"));
    EXPECT_EQ(request.deferFlag, -1);
    const DownloadRecord& r = record(slot);
    EXPECT_EQ(r.Url, request.url);
    EXPECT_EQ(r.HostName, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(r.Port, 2121);
    EXPECT_EQ(r.Protocol, Protocol::Ftp);
    EXPECT_EQ(r.UserName, QStringLiteral("mirror"));
    EXPECT_EQ(r.Password, QStringLiteral("s3cret"));
    EXPECT_EQ(r.UrlPath, QStringLiteral("/pub/my%20file.bin"));
    EXPECT_EQ(r.FileName, QStringLiteral("my%20file.bin"));
    EXPECT_EQ(r.IsUpdate, 1);
    EXPECT_EQ(StateOf(r), ListEntryState::Waiting);
    EXPECT_EQ(r.Priority, 1);
    EXPECT_FALSE(queue->hasSession(slot));
    EXPECT_TRUE(windows.events.isEmpty());
    EXPECT_EQ(listChanges, 1);

    // Without a login it is anonymous.
    ASSERT_EQ(add(QStringLiteral("ftp://127.0.0.1/pub/other.bin"), -1), 2);
    EXPECT_EQ(record(2).UserName, QStringLiteral("anonymous"));
    EXPECT_EQ(record(2).Password, QString());
    EXPECT_EQ(record(2).Port, 21);
}

// "NOW": the session starts at once with its window shown and counts as running before its
// server has answered; the file arrives whole.
TEST_F(AddDownloadTest, AddedNowItStartsAndFinishes) {
    const QByteArray bytes = serve(QStringLiteral("a.bin"), 70001);
    startNginx();
    const int slot = add(url(QStringLiteral("/a.bin")));
    ASSERT_EQ(slot, 1);
    EXPECT_TRUE(queue->hasSession(slot));
    EXPECT_EQ(windows.events, (QStringList{QStringLiteral("open 1"), QStringLiteral("show 1")}));
    EXPECT_EQ(StateOf(record(slot)), ListEntryState::Running) << "from its start";
    EXPECT_EQ(listChanges, 1);
    ASSERT_TRUE(WaitFor([&] { return completed(slot); }));
    expectFile(slot, bytes);
    EXPECT_EQ(record(slot).SavePath, engine->downloads() + QStringLiteral("a.bin"));

    // With download windows off, the window opens unseen.
    serve(QStringLiteral("b.bin"), 100);
    engine->settings.ShowDownloadWindows = FlagFalse;
    windows.events.clear();
    ASSERT_EQ(add(url(QStringLiteral("/b.bin"))), 2);
    EXPECT_EQ(windows.events, QStringList{QStringLiteral("open 2")});
    ASSERT_TRUE(WaitFor([&] { return completed(2); }));
}

// A login typed beside an HTTP address is the record's: the protected file arrives without
// the server's question reaching the user.
TEST_F(AddDownloadTest, ATypedLoginGetsAProtectedFile) {
    const QByteArray bytes = serve(QStringLiteral("p.bin"), 5000);
    nginx = std::make_unique<NginxPeer>(served);
    nginx->addBasicAuthLocation(QStringLiteral("/private/"), QStringLiteral("alice"),
                                QStringLiteral("wonder land"));
    ASSERT_TRUE(nginx->start()) << nginx->error().toStdString();

    AddRequest request = Request(url(QStringLiteral("/private/p.bin")));
    request.user = QStringLiteral("alice");
    request.password = QStringLiteral("wonder land");
    const int slot = add(request);
    ASSERT_EQ(slot, 1);
    EXPECT_EQ(record(slot).UserName, QStringLiteral("alice"));
    EXPECT_EQ(record(slot).Password, QStringLiteral("wonder land"));
    ASSERT_TRUE(WaitFor([&] { return completed(slot); }));
    expectFile(slot, bytes);
    EXPECT_EQ(engine->prompts.credentialCaptions, QStringList{});
}

// At the limit a new entry is queued whether added now or later, and the caller is told.
TEST_F(AddDownloadTest, AtTheLimitNowAndLaterBothQueue) {
    const QByteArray bytes = serve(QStringLiteral("s1.bin"), SlowFileSize);
    startNginx();
    engine->settings.MaxSimulDownlads = 1;
    ASSERT_EQ(add(url(QStringLiteral("/slow/s1.bin"))), 1);
    ASSERT_TRUE(WaitFor([&] { return queue->runningCount() == 1; }));

    AddRequest now = Request(url(QStringLiteral("/slow/x.bin")), 0);
    AddRequest later = Request(url(QStringLiteral("/slow/y.bin")), -1);
    ASSERT_EQ(add(now), 2);
    ASSERT_EQ(add(later), 3);
    for (const AddRequest* request : {&now, &later}) {
        EXPECT_EQ(request->deferFlag, -1);
    }
    for (const int slot : {2, 3}) {
        EXPECT_EQ(StateOf(record(slot)), ListEntryState::Queued);
        EXPECT_FALSE(queue->hasSession(slot));
    }
    EXPECT_EQ(windows.slotsOf(QStringLiteral("open")), std::vector<int>{1});

    // Below the limit, "LATER" leaves the entry alone: neither queued nor started.
    ASSERT_TRUE(WaitFor([&] { return completed(1); }));
    expectFile(1, bytes);
    AddRequest idle = Request(url(QStringLiteral("/slow/z.bin")), -1);
    ASSERT_EQ(add(idle), 4);
    EXPECT_EQ(idle.deferFlag, -1);
    EXPECT_EQ(StateOf(record(4)), ListEntryState::Waiting);
    EXPECT_FALSE(queue->hasSession(4));
}

// Twenty added in one go under a limit of three: three start, the others wait in the queue
// without a window, no more than three ever run, and all twenty arrive whole.
TEST_F(AddDownloadTest, TwentyAddedAtOnceRunThreeAtATime) {
    std::map<int, QByteArray> files;
    for (int i = 1; i <= 20; ++i) {
        files[i] = serve(QStringLiteral("t%1.bin").arg(i), 30000 + i);
    }
    startNginx();
    engine->settings.MaxSimulDownlads = 3;
    QObject::connect(queue.get(), &DownloadQueue::entryChanged,
                     [this](int) { maxRunning = std::max(maxRunning, queue->runningCount()); });
    for (int i = 1; i <= 20; ++i) {
        ASSERT_EQ(add(url(QStringLiteral("/t%1.bin").arg(i))), i);
    }
    EXPECT_EQ(queue->runningCount(), 3);
    EXPECT_EQ(windows.slotsOf(QStringLiteral("open")), (std::vector<int>{1, 2, 3}));
    for (int i = 4; i <= 20; ++i) {
        EXPECT_EQ(StateOf(record(i)), ListEntryState::Queued) << i;
    }
    ASSERT_TRUE(tickUntil([&] {
        return std::all_of(files.begin(), files.end(),
                           [&](const auto& f) { return completed(f.first); });
    }));
    EXPECT_EQ(maxRunning, 3);
    for (const auto& [slot, bytes] : files) {
        expectFile(slot, bytes);
    }
}

// With "SaveAs" on, the dialog names the file; the chosen path is the target. Cancelled,
// nothing is added.
TEST_F(AddDownloadTest, TheSaveDialogChoosesTheTarget) {
    const QByteArray bytes = serve(QStringLiteral("my file.bin"), 3000);
    startNginx();
    engine->settings.SaveAs = FlagTrue;
    const QString chosen = box.file(QStringLiteral("elsewhere/kept.bin"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(chosen).path()));

    prompts.savePaths = {std::nullopt, chosen};
    EXPECT_EQ(add(url(QStringLiteral("/my file.bin"))), 0);
    EXPECT_EQ(engine->list.DownloadCount, 0);
    EXPECT_EQ(prompts.errors, QStringList{});
    EXPECT_EQ(listChanges, 0);

    const int slot = add(url(QStringLiteral("/my file.bin")));
    ASSERT_EQ(slot, 1);
    EXPECT_EQ(prompts.saveTitles,
              QStringList(2, engine->texts.text(401) + QStringLiteral(" my file.bin")));
    EXPECT_EQ(prompts.proposedNames, QStringList(2, QStringLiteral("my file.bin")));
    EXPECT_EQ(prompts.filters,
              QStringList(2, engine->texts.text(402) + QStringLiteral(" (*.*)|*.*")));
    EXPECT_EQ(record(slot).SavePath, chosen);
    EXPECT_EQ(record(slot).HasSavePath, FlagTrue);
    ASSERT_TRUE(WaitFor([&] { return completed(slot); }));
    expectFile(slot, bytes);
    EXPECT_EQ(record(slot).SavePath, chosen);
}

// A running duplicate shows its window; a paused one continues its session; a waiting one
// starts. None adds an entry.
TEST_F(AddDownloadTest, UnfinishedDuplicatesGoOnInsteadOfBeingAdded) {
    std::map<int, QByteArray> files;
    for (int i = 1; i <= 3; ++i) {
        files[i] = serve(QStringLiteral("s%1.bin").arg(i), SlowFileSize);
    }
    startNginx();
    const auto address = [&](int i) { return url(QStringLiteral("/slow/s%1.bin").arg(i)); };
    ASSERT_EQ(add(address(1)), 1);
    ASSERT_EQ(add(address(2)), 2);
    ASSERT_EQ(add(address(3), -1), 3);
    ASSERT_TRUE(WaitFor([&] { return transferring(1) && transferring(2); }));
    queue->PauseSlot(2);
    DownloadSession* paused = queue->session(2);
    windows.events.clear();
    const int changesBefore = listChanges;

    // Running; the scheme in capitals is the same address.
    EXPECT_EQ(add(address(1).replace(QStringLiteral("http://"), QStringLiteral("HTTP://"))), 0);
    EXPECT_EQ(windows.events, QStringList{QStringLiteral("show 1")});

    EXPECT_EQ(add(address(2)), 0);
    EXPECT_EQ(queue->session(2), paused) << "the paused session goes on";
    EXPECT_EQ(StateOf(record(2)), ListEntryState::Running);
    EXPECT_FALSE(HeldByPause(record(2)));

    EXPECT_EQ(add(address(3)), 0);
    EXPECT_TRUE(queue->hasSession(3));
    EXPECT_EQ(StateOf(record(3)), ListEntryState::Running);

    EXPECT_EQ(engine->list.DownloadCount, 3);
    EXPECT_GT(listChanges, changesBefore);
    EXPECT_EQ(prompts.questions, QStringList{});
    ASSERT_TRUE(WaitFor([&] { return completed(1) && completed(2) && completed(3); }));
    for (auto& [slot, bytes] : files) {
        expectFile(slot, bytes);
    }
}

// A finished duplicate asks first. No adds nothing; yes fetches it again in the same slot,
// and the new file takes the old one's place instead of a numbered name beside it.
TEST_F(AddDownloadTest, AFinishedDuplicateIsFetchedAgainOnlyWhenTheUserSaysSo) {
    serve(QStringLiteral("v.bin"), 4000);
    startNginx();
    const QString address = url(QStringLiteral("/v.bin"));
    ASSERT_EQ(add(address), 1);
    ASSERT_TRUE(WaitFor([&] { return completed(1); }));
    const QString target = record(1).SavePath;
    ASSERT_FALSE(target.isEmpty());

    prompts.answers = {false};
    EXPECT_EQ(add(address), 0);
    EXPECT_EQ(prompts.questions, QStringList{engine->texts.text(403)});
    EXPECT_EQ(StateOf(record(1)), ListEntryState::Finished);
    EXPECT_EQ(engine->list.DownloadCount, 1);

    const QByteArray newer = serve(QStringLiteral("v.bin"), 6000);
    prompts.answers = {true};
    EXPECT_EQ(add(address), 1);
    EXPECT_EQ(engine->list.DownloadCount, 1);
    EXPECT_EQ(record(1).Reserved3, ReplacesEarlierFile);
    EXPECT_TRUE(Unfinished(record(1)));
    ASSERT_TRUE(WaitFor([&] { return completed(1); }));
    expectFile(1, newer);
    EXPECT_EQ(record(1).SavePath, target);
    EXPECT_EQ(FolderEntries(engine->downloads()), QStringList{QStringLiteral("v.bin")});
}

// A list of 32767 slots takes nothing more unless a slot is free again.
TEST_F(AddDownloadTest, AFullListRefusesTheAddressWithAMessage) {
    DownloadListState& list = engine->list;
    list.DownloadList.resize(MaxDownloadSlots + 1);
    for (int slot = 1; slot <= MaxDownloadSlots; ++slot) {
        list.DownloadList[slot].Active = FlagTrue;
        list.DownloadList[slot].Completed = FlagTrue;
        list.DownloadList[slot].Url = QStringLiteral("http://127.0.0.1/%1.bin").arg(slot);
    }
    list.DownloadCount = MaxDownloadSlots;

    EXPECT_EQ(add(QStringLiteral("http://127.0.0.1/new.bin"), -1), 0);
    EXPECT_EQ(prompts.errors,
              QStringList{QStringLiteral(
                  "The download list is full (32767 entries); remove finished entries first.")});
    EXPECT_EQ(list.DownloadCount, MaxDownloadSlots);
    EXPECT_EQ(list.DownloadList.size(), MaxDownloadSlots + 1);

    list.DownloadList[20000].Active = FlagFalse;
    list.DownloadList[20000].Removed = FlagTrue;
    EXPECT_EQ(add(QStringLiteral("http://127.0.0.1/new.bin"), -1), 20000);
    EXPECT_EQ(list.DownloadList[20000].Url, QStringLiteral("http://127.0.0.1/new.bin"));
    EXPECT_EQ(prompts.errors.size(), 1);
}
