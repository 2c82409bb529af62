/*
 * Keeps the entries appended to it and answers questions about them, with one mutex guarding the
 * vector in each Ledger method. The queries return copies, counts or text made under the lock, so
 * a caller can go on reading its answer while other threads append.
 */
#include "refhost/ledger.h"

#include <sstream>

namespace refhost {

// The parts that are empty or at their default are left out. With callId 3, call "checkin_param"
// and args {2} the line reads "#3 checkin_param 2"; a failing result would add " -> " and its
// number.
std::string LedgerEntry::Describe() const {
    std::ostringstream out;
    out << '#' << callId << ' ' << call;
    if (!text.empty()) out << " \"" << text << '"';
    for (int64_t arg : args) out << ' ' << arg;
    if (call == "sqrt") out << ' ' << value;
    if (result != PF_Err_NONE) out << " -> " << result;
    if (!note.empty()) out << " (" << note << ')';
    return out.str();
}

void Ledger::Append(LedgerEntry entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(std::move(entry));
}

void Ledger::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

std::vector<LedgerEntry> Ledger::Entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

std::vector<LedgerEntry> Ledger::Entries(std::string_view call) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<LedgerEntry> found;
    for (const LedgerEntry &entry : entries_) {
        if (entry.call == call) found.push_back(entry);
    }
    return found;
}

std::vector<std::string> Ledger::Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> calls;
    calls.reserve(entries_.size());
    for (const LedgerEntry &entry : entries_) calls.push_back(entry.call);
    return calls;
}

size_t Ledger::Count(std::string_view call) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    // The comparison yields 0 or 1, so adding it counts the matches.
    for (const LedgerEntry &entry : entries_) n += entry.call == call;
    return n;
}

size_t Ledger::Count(std::string_view call, std::string_view text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const LedgerEntry &entry : entries_) n += entry.call == call && entry.text == text;
    return n;
}

// Describe takes no lock. Calling Count or Entries here instead would lock mutex_ a second time,
// which std::mutex does not allow.
std::string Ledger::Dump() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    for (const LedgerEntry &entry : entries_) {
        text += entry.Describe();
        text += '\n';
    }
    return text;
}

}  // namespace refhost
