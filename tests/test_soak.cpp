// The fault soak: random edits on the panel while the simulated unit
// misbehaves at random (replies dropped, late, corrupted, split, joined;
// garbage; refusals; read failures with the reopen succeeding; unsolicited
// status frames, some of them out of date by the time they arrive; the unit
// unplugged for a while). Whenever the faults pause (every 50 rounds, and at the end)
// and the unit answers again, the unit must hold exactly the routing the
// panel shows. At the end the link's queues and retired receivers must be
// back to nothing, and the panel must still work.
//
// Seeded: CORVANE_SOAK_SEED and CORVANE_SOAK_ROUNDS replay or lengthen a run.

#include "panel_fixture.h"
#include "process_stats.h"
#include "remote/router_server.h"
#include "remote_client.h"
#include "routing/routing_model.h"

#include <array>
#include <cstdio>
#include <random>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

enum Fault {
    kDrop,
    kLate,
    kCorrupt,
    kSplit,
    kJoin,
    kGarbage,
    kRefusal,
    kReadError,
    kUnsolicited,
    kOutOfDate,
    kAway,
    kFaultKinds
};
const char* const kFaultNames[kFaultKinds] = {"dropped", "late", "corrupted", "split", "joined", "garbage", "refused",
    "read-error", "unsolicited-status", "out-of-date-status", "away"};

constexpr long long kRoundsBetweenChecks = 50;

// The session resends and looks for the unit every 400 ms here, not every
// 1000 and 2000 ms, so that the pauses wait on no real second; the late
// replies are scaled with the resend, so that as many come after it.
constexpr SessionTimings kSoakTimings{.resendMs = 400, .searchMs = 400};
std::chrono::milliseconds LateBy(unsigned msAtTheRealResend)
{
    return std::chrono::milliseconds(msAtTheRealResend * kSoakTimings.resendMs / kRetryIntervalMs);
}

long long EnvNumber(const char* name, long long fallback)
{
    bool ok = false;
    const long long value = qEnvironmentVariable(name).toLongLong(&ok);
    return ok ? value : fallback;
}

constexpr int kClients = 4;

std::array<int, 8> AsClientSees(const RouteTable& routes)
{
    std::array<int, 8> seen{};
    for (int o = 0; o < 8; ++o)
        seen[o] = routes[o] == NoInput ? -1 : routes[o];
    return seen;
}

class Soak {
public:
    Soak(PanelFixture& f, std::vector<std::unique_ptr<RemoteClient>>& clients, unsigned seed)
        : f_(f)
        , clients_(clients)
        , rng_(seed)
    {
    }

    // One step: mostly editing on the panel or by a client, sometimes a fault,
    // sometimes a pause.
    void Round()
    {
        const unsigned pick = Below(100);
        if (pick < 40)
            Edit();
        else if (pick < 55)
            RouteFromClient();
        else if (pick < 85)
            Inject(static_cast<Fault>(Below(kFaultKinds)));
        else
            QTest::qWait(static_cast<int>(Below(300)));
        if (lateRounds_ > 0 && --lateRounds_ == 0)
            f_.unit->SetReplyDelay(2ms);
        if (awayRounds_ > 0 && --awayRounds_ == 0)
            f_.unit->Plug();
        QTest::qWait(static_cast<int>(Below(20)));
        f_.unit->ClearReceived(); // the unit's log, not the program's memory
    }

    // The unit behaves again; what it still holds back is let go.
    void StopFaults()
    {
        SimulatedUnit& unit = *f_.unit;
        unit.SetReplyDelay(2ms);
        unit.DropReplies(0);
        unit.CorruptReplies(0);
        unit.NakCommands(0);
        unit.JoinReplies(0);
        lateRounds_ = 0;
        awayRounds_ = 0;
        unit.Plug();
    }

    // Faults stop; an edit still open is confirmed. True when the link then
    // goes quiet with the unit holding exactly what the panel shows, and every
    // client seeing that routing too. Otherwise `disagreement` says what each
    // side held at the end.
    bool Settle(QString* disagreement = nullptr)
    {
        StopFaults();
        if (f_.form->Mode() != pmIdle)
            f_.Perform(QStringLiteral("Li%1").arg(f_.form->SelectedInputView() + 1));
        const bool agreed = QTest::qWaitFor([&] { return Agree(); }, 6000);
        if (!agreed && disagreement)
            *disagreement = Describe();
        return agreed;
    }

    // Unit, panel and clients as they stand: the link's state, what it has
    // in flight and waiting, each side's routing (inputs 1 to 8, "-" for no
    // source, "?" for an output a client has not been told of).
    QString Describe()
    {
        for (auto& client : clients_)
            client->Sync(); // every update sent so far
        const auto table = [](const auto& routes, auto none) {
            QStringList out;
            for (const auto r : routes) {
                const int n = static_cast<int>(r);
                out << (r == none ? QStringLiteral("-") : n < 0 ? QStringLiteral("?") : QString::number(n + 1));
            }
            return out.join(QLatin1Char(' '));
        };
        QString text = QStringLiteral("link %1, %2 in flight, %3 queued, panel mode %4\n  unit   %5\n  panel  %6")
                           .arg(f_.link->State() == lsUp ? QStringLiteral("up") : QStringLiteral("not up"))
                           .arg(f_.link->CommandInFlight() ? 1 : 0)
                           .arg(f_.link->QueuedCommands().Size())
                           .arg(static_cast<int>(f_.form->Mode()))
                           .arg(table(f_.unit->Routing(), NoInput))
                           .arg(table(f_.Shown(), NoInput));
        for (std::size_t c = 0; c < clients_.size(); ++c)
            text += QStringLiteral("\n  client %1 %2%3")
                        .arg(c + 1)
                        .arg(table(clients_[c]->routing, -1))
                        .arg(clients_[c]->present ? QString() : QStringLiteral(" (told the unit is away)"));
        return text;
    }

    int ClientRoutes() const { return clientRoutes_; }

    const std::array<int, kFaultKinds>& Counts() const { return counts_; }
    int Edits() const { return edits_; }

private:
    bool Agree()
    {
        if (f_.link->State() != lsUp || !f_.LinkIdle() || f_.unit->Routing() != f_.Shown())
            return false;
        for (auto& client : clients_) {
            client->Sync(); // takes every update sent so far
            if (!client->present || client->routing != AsClientSees(f_.Shown()))
                return false;
        }
        return true;
    }

    unsigned Below(unsigned n) { return static_cast<unsigned>(rng_() % n); }

    // A short edit in the way people make them: select an input, toggle one
    // to three outputs, then confirm, or walk away (and the time-out ends it),
    // or now and then hold a button to look at a routing.
    void Edit()
    {
        if (f_.form->Mode() != pmIdle) {
            f_.Perform(QStringLiteral("Lo%1").arg(Below(8) + 1));
            ++edits_;
            return;
        }
        if (Below(6) == 0) {
            const QString zone = QStringLiteral("%1%2").arg(QLatin1Char(Below(2) ? 'i' : 'o')).arg(Below(8) + 1);
            f_.Perform(QStringLiteral("R+%1").arg(zone));
            QTest::qWait(static_cast<int>(Below(100)));
            f_.Perform(QStringLiteral("R-%1").arg(zone));
            return;
        }
        const unsigned input = Below(8) + 1;
        QString g = QStringLiteral("Li%1").arg(input);
        const unsigned toggles = Below(3) + 1;
        for (unsigned t = 0; t < toggles; ++t)
            g += QStringLiteral(" Lo%1").arg(Below(8) + 1);
        if (Below(5) != 0)
            g += QStringLiteral(" Li%1").arg(input);
        f_.Perform(g);
        edits_ += static_cast<int>(toggles);
    }

    // A client routes one or two outputs (a free output now and then).
    void RouteFromClient()
    {
        QByteArray block = "VIDEO OUTPUT ROUTING:\n";
        const unsigned lines = Below(2) + 1;
        for (unsigned l = 0; l < lines; ++l)
            block += QByteArray::number(Below(8)) + ' ' + QByteArray::number(static_cast<int>(Below(9)) - 1) + '\n';
        clients_[Below(kClients)]->Send(block + '\n');
        ++clientRoutes_;
    }

    void Inject(Fault fault)
    {
        SimulatedUnit& unit = *f_.unit;
        switch (fault) {
        case kDrop:
            unit.DropReplies(static_cast<int>(Below(2) + 1));
            break;
        case kLate:
            unit.SetReplyDelay(LateBy(300 + Below(1300)));
            lateRounds_ = static_cast<int>(Below(4) + 2);
            break;
        case kCorrupt:
            unit.CorruptReplies(static_cast<int>(Below(2) + 1));
            break;
        case kSplit:
            unit.SplitNextReply(Below(9) + 1, std::chrono::milliseconds(Below(150)));
            break;
        case kJoin:
            unit.JoinReplies(static_cast<int>(Below(2) + 2));
            break;
        case kGarbage: {
            std::vector<std::uint8_t> bytes(Below(12) + 1);
            for (auto& b : bytes)
                b = static_cast<std::uint8_t>(rng_());
            unit.Inject(bytes);
            break;
        }
        case kRefusal:
            unit.NakCommands(1);
            break;
        case kReadError:
            unit.FailNextRead();
            break;
        case kUnsolicited:
            unit.SendStatusNow();
            break;
        case kOutOfDate: // the edits that follow reach the unit before it does
            unit.SendStatusAfter(std::chrono::milliseconds(20 + Below(200)));
            break;
        case kAway: // unplugged for a few rounds (and edited meanwhile), then back
            unit.Unplug();
            awayRounds_ = static_cast<int>(Below(8) + 2);
            break;
        case kFaultKinds:
            return;
        }
        ++counts_[fault];
    }

    PanelFixture& f_;
    std::vector<std::unique_ptr<RemoteClient>>& clients_;
    std::mt19937 rng_;
    int clientRoutes_ = 0;
    std::array<int, kFaultKinds> counts_{};
    int edits_ = 0;
    int lateRounds_ = 0;
    int awayRounds_ = 0;
};

} // namespace

class SoakTest : public QObject {
    Q_OBJECT
private slots:
    void faultsLeaveUnitAndPanelInStep();
};

void SoakTest::faultsLeaveUnitAndPanelInStep()
{
    const auto seed = static_cast<unsigned>(EnvNumber("CORVANE_SOAK_SEED", 20261215));
    const long long rounds = EnvNumber("CORVANE_SOAK_ROUNDS", 1200);
    PanelFixture f(kSoakTimings);
    f.Start({0, 1, 2, 3, 8, 8, 8, 8});
    if (QTest::currentTestFailed())
        return;
    // Clients routing over the router protocol alongside the panel.
    remote::RouterServer server(f.controller);
    QVERIFY(server.Listen({QHostAddress::LocalHost, 0}));
    std::vector<std::unique_ptr<RemoteClient>> clients;
    for (int c = 0; c < kClients; ++c)
        clients.push_back(std::make_unique<RemoteClient>(server.Address().port));
    const qsizetype threadsAtStart = ThreadCount();

    Soak soak(f, clients, seed);
    std::size_t longestQueue = 0;
    long long residentAfterWarmUp = 0;
    for (long long r = 1; r <= rounds; ++r) {
        soak.Round();
        longestQueue = std::max(longestQueue, f.link->QueuedCommands().Size());
        if (r == rounds / 5)
            residentAfterWarmUp = ResidentKb();
        // Now and then the faults pause and unit, panel and clients must agree.
        QString disagreement;
        if (r % kRoundsBetweenChecks == 0 && r < rounds)
            QVERIFY2(soak.Settle(&disagreement),
                qPrintable(QStringLiteral("seed %1, round %2: unit, panel and clients do not agree:\n%3")
                               .arg(seed)
                               .arg(r)
                               .arg(disagreement)));
    }

    // At the end too, and nothing late may undo it.
    QString disagreement;
    QVERIFY2(soak.Settle(&disagreement),
        qPrintable(QStringLiteral("seed %1, at the end: unit, panel and clients do not agree:\n%2")
                       .arg(seed)
                       .arg(disagreement)));
    QTest::qWait(1500);
    QCOMPARE(f.Shown(), f.unit->Routing());
    QVERIFY(f.LinkIdle());

    // Nothing piles up with the run's length.
    QVERIFY2(longestQueue <= SendQueue::kCapacity, qPrintable(QString::number(longestQueue)));
    QVERIFY(ThreadCount() <= threadsAtStart);
    const long long residentAtEnd = ResidentKb();
    if (!kMemorySanitizer) // its quarantine holds freed memory on purpose
        QVERIFY2(residentAtEnd - residentAfterWarmUp < 4096,
            qPrintable(QStringLiteral("%1 kB -> %2 kB").arg(residentAfterWarmUp).arg(residentAtEnd)));

    // And the panel still answers: an edit reaches the unit, the cycle runs.
    const std::uint8_t before = f.unit->Routing()[7];
    f.Perform(QStringLiteral("Li2 Lo8 Li2"));
    QVERIFY(QTest::qWaitFor([&] { return f.LinkIdle() && f.unit->Routing()[7] != before; }, 3000));
    QCOMPARE(f.Shown(), f.unit->Routing());
    QVERIFY(QTest::qWaitFor([&] { return f.Lit().contains(QLatin1Char('R')); }, 5000));

    QString summary = QStringLiteral("soak seed %1, %2 rounds, %3 toggles, %4 client routes; faults survived:")
                          .arg(seed)
                          .arg(rounds)
                          .arg(soak.Edits())
                          .arg(soak.ClientRoutes());
    for (int k = 0; k < kFaultKinds; ++k)
        summary += QStringLiteral(" %1=%2").arg(QLatin1String(kFaultNames[k])).arg(soak.Counts()[k]);
    summary += QStringLiteral("; reopens %1; longest queue %2; resident %3 -> %4 kB")
                   .arg(f.unit->OpenCount() - 1)
                   .arg(longestQueue)
                   .arg(residentAfterWarmUp)
                   .arg(residentAtEnd);
    std::printf("%s\n", qPrintable(summary));
}

QTEST_MAIN(SoakTest)
#include "test_soak.moc"
