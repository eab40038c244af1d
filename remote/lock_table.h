#pragma once

// Output locks between clients: plain code, no Qt.
//
// Each output is unlocked or held by one client. A client sees its own locks
// as 'O', other clients' as 'L', free outputs as 'U'. It may lock a free
// output or one it holds ('O'), end its own lock ('U'; ending a lock nobody
// holds is allowed and changes nothing), or end anyone's lock ('F'). Locks
// hold back other clients' route requests only: the person at the machine
// routes through the application, which never asks the lock table.

#include "remote/request_parser.h"

#include <array>
#include <cstdint>
#include <vector>

namespace corvane::remote {

using ClientId = std::uint64_t; // 0 is nobody

class LockTable {
public:
    using Owners = std::array<ClientId, kPorts>;

    // 'U', 'O' or 'L' for output `output` as `viewer` sees it.
    char ViewOf(int output, ClientId viewer) const;
    bool LockedByOther(int output, ClientId client) const;

    // Applies a block's lines for `client` in order, all or nothing: when one
    // is refused ('O' or 'U' on another client's lock) nothing changes and
    // the answer is false.
    bool Apply(ClientId client, const std::vector<LockLine>& lines);

    // Ends every lock `client` holds (it has gone).
    void Release(ClientId client);

    const Owners& owners() const { return owners_; }

    // The outputs whose view for `viewer` differs between two states.
    static std::vector<int> ChangedFor(const Owners& before, const Owners& after, ClientId viewer);

private:
    Owners owners_{};
};

} // namespace corvane::remote
