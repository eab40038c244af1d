#pragma once

// Where a routing change (or a lock, or a name) comes from: what kind of
// thing asked for it, the client it stands for where there is one, and the
// words shown for it in the change list. Decisions are taken on the kind and
// the client, never on the words: a preset may be called "undo" or "take".

#include <QCoreApplication>
#include <QString>

#include <cstdint>

namespace corvane::routing {

enum class OriginKind : std::uint8_t {
    Unit, // the unit's own status: nobody here asked for it
    Panel,
    Grid,
    Recall, // a preset recalled (from the grid or the panel's menu)
    Take, // the grid's armed crosspoints
    Undo,
    Redo,
    TextClient, // a client of the text router protocol
    Swp08Client, // a client of the SW-P-08 server
    CommandLine, // --recall at start
};

// A remote client, as its server numbers it: the same number may stand for
// a text client and an SW-P-08 client, so the kind is part of it.
struct ClientRef {
    OriginKind kind = OriginKind::Unit; // TextClient or Swp08Client; Unit: nobody
    std::uint64_t id = 0; // 0: nobody

    bool Nobody() const { return id == 0; }
    bool operator==(const ClientRef&) const = default;
};

class Origin {
    Q_DECLARE_TR_FUNCTIONS(Origin)
public:
    Origin() = default;
    // One of the kinds with no name of its own: Unit, Panel, Grid, Take,
    // Undo, Redo.
    explicit Origin(OriginKind kind)
        : kind_(kind)
    {
    }
    // A preset recalled by the user, or at start (CommandLine).
    static Origin Recall(const QString& preset, OriginKind kind = OriginKind::Recall);
    // A remote client of `kind` (TextClient, Swp08Client), numbered `id` by
    // its server, shown by its address.
    static Origin Client(OriginKind kind, std::uint64_t id, const QString& address);

    OriginKind Kind() const { return kind_; }
    ClientRef ClientId() const { return {client_ ? kind_ : OriginKind::Unit, client_}; }
    bool IsClient() const { return kind_ == OriginKind::TextClient || kind_ == OriginKind::Swp08Client; }
    // The person at this program: the panel, the grid, a recall, a take, an
    // undo or a redo (not a client, not the unit).
    bool IsLocal() const;
    // What the change list shows: "panel", "grid", "take", "undo", "redo",
    // "unit" (translated), a preset's name, a client's address.
    QString Text() const;

    bool operator==(const Origin&) const = default;

private:
    OriginKind kind_ = OriginKind::Unit;
    std::uint64_t client_ = 0;
    QString name_; // a preset's name or a client's address
};

} // namespace corvane::routing
