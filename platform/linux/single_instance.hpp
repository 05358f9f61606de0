#pragma once
// The single-instance socket's parts that tests reach: where it lives, the hand-over of a
// later launch, and the running copy's bounded read of one client.
#include <chrono>
#include <optional>
#include <string>

namespace zelvon::linux_desktop {

// The socket's path in a directory only this user can enter: the runtime folder, or a closed
// folder of our own in the user's cache folder. None when that directory is not the user's
// alone (another user made it, it is a link, or it is open to others) or there is no home.
std::optional<std::string> instance_socket_path(const std::string& id);

// The lock that makes a copy the running one: a file beside the socket, locked with flock, so
// that the kernel lets go of it when its holder ends, whatever state the holder was in. The
// open descriptor (close-on-exec) while this process holds it; -1 when another process does,
// -2 when the file cannot be opened.
int take_instance_lock(const std::string& lock_path);

// What became of a hand-over: the running copy took it; nobody listens (yet); somebody
// listens but does not answer within the time allowed (a copy that hangs or is stopped).
enum class Handover { Taken, NoListener, NoAnswer };
Handover offer(const std::string& path, const std::string& message, std::chrono::milliseconds answer_within);

// Gives the message to the copy listening at `path`; true when it took it. A listener of
// another user gets nothing.
bool hand_over(const std::string& path, const std::string& message);

// One client's message: at most `limit` bytes, within `budget`; none when it is longer, slower
// or broken off.
std::optional<std::string> read_client(int fd, std::size_t limit, std::chrono::milliseconds budget);

}  // namespace zelvon::linux_desktop
