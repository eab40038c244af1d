/*
 * Keeps one owner id per output and derives the letter a client sees from it. Apply works on a
 * copy of the owners and stores it only once the whole block has passed. A caller that keeps
 * owners() from before a change can hand both states to ChangedFor.
 */
#include "remote/lock_table.h"

namespace corvane::remote {

namespace {

char View(ClientId owner, ClientId viewer)
{
    if (owner == 0)
        return 'U';
    return owner == viewer ? 'O' : 'L';
}

} // namespace

char LockTable::ViewOf(int output, ClientId viewer) const
{
    return View(owners_[static_cast<std::size_t>(output)], viewer);
}

bool LockTable::LockedByOther(int output, ClientId client) const
{
    const ClientId owner = owners_[static_cast<std::size_t>(output)];
    return owner != 0 && owner != client;
}

bool LockTable::Apply(ClientId client, const std::vector<LockLine>& lines)
{
    Owners next = owners_;
    for (const LockLine& line : lines) {
        // Later lines see what earlier ones did: Force and then Lock on one output takes over
        // another client's lock.
        ClientId& owner = next[static_cast<std::size_t>(line.output)];
        switch (line.action) {
        case LockAction::Lock:
            if (owner != 0 && owner != client)
                return false;
            owner = client;
            break;
        case LockAction::Unlock:
            if (owner != 0 && owner != client)
                return false;
            owner = 0;
            break;
        case LockAction::Force:
            owner = 0;
            break;
        }
    }
    owners_ = next;
    return true;
}

void LockTable::Release(ClientId client)
{
    for (ClientId& owner : owners_) {
        if (owner == client)
            owner = 0;
    }
}

std::vector<int> LockTable::ChangedFor(const Owners& before, const Owners& after, ClientId viewer)
{
    std::vector<int> changed;
    for (int i = 0; i < kPorts; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // Views are compared, not owners: a lock passing from client 2 to client 3 stays 'L' for
        // client 1.
        if (View(before[at], viewer) != View(after[at], viewer))
            changed.push_back(i);
    }
    return changed;
}

} // namespace corvane::remote
