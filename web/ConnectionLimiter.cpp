#include "web/ConnectionLimiter.h"

bool ConnectionLimiter::admit(const std::string& group, const std::function<void(int fd)>& close)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_perGroup.find(group);
    if (it == m_perGroup.end())
        return true;
    int held = it->second;
    Entry* idlest = nullptr;
    for (auto& [connection, entry] : m_connections) {
        if (entry.group != group || !entry.given)
            continue;
        --held; // already on its way out
    }
    if (held < kPerAddress)
        return true;
    for (auto& [connection, entry] : m_connections)
        if (entry.group == group && entry.served && entry.headerDue != 0 && !entry.given
            && (!idlest || entry.headerDue < idlest->headerDue))
            idlest = &entry;
    if (!idlest)
        return false;
    idlest->given = true;
    close(idlest->fd);
    return true;
}

void ConnectionLimiter::opened(const void* connection, const std::string& group, int fd, std::int64_t nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto [it, added] = m_connections.emplace(connection, Entry { group, fd, nowMs + kHeaderSeconds * 1000 });
    if (added)
        ++m_perGroup[group];
}

void ConnectionLimiter::headerArrived(const void* connection)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (auto it = m_connections.find(connection); it != m_connections.end())
        it->second.headerDue = 0;
}

void ConnectionLimiter::requestEnded(const void* connection, std::int64_t nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (auto it = m_connections.find(connection); it != m_connections.end()) {
        it->second.headerDue = nowMs + kHeaderSeconds * 1000;
        it->second.served = true;
    }
}

void ConnectionLimiter::closed(const void* connection)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_connections.find(connection);
    if (it == m_connections.end())
        return;
    auto group = m_perGroup.find(it->second.group);
    if (group != m_perGroup.end() && --group->second <= 0)
        m_perGroup.erase(group);
    m_connections.erase(it);
}

void ConnectionLimiter::closeOverdue(std::int64_t nowMs, const std::function<void(int fd)>& close)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& [connection, entry] : m_connections)
        if (entry.headerDue != 0 && entry.headerDue <= nowMs) {
            entry.headerDue = 0;
            close(entry.fd);
        }
}

int ConnectionLimiter::connectionsOf(const std::string& group) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_perGroup.find(group);
    return it == m_perGroup.end() ? 0 : it->second;
}

std::size_t ConnectionLimiter::connectionCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections.size();
}
