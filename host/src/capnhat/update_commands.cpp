#include "update_commands.hpp"

namespace veltra::host::capnhat {

void add_update_commands(CommandTable& table, UpdateService& service) {
    // Checks and installs wait on the network, so they run on workers; a running install
    // never holds up a check or a change of the in-room flag.
    table.add("update_check", Command{Affinity::worker, [&service](const CommandRequest&) {
                                          return CommandResult(service.check());
                                      }});
    table.add("update_install", Command{Affinity::worker, [&service](const CommandRequest&) {
                                            return CommandResult(service.install());
                                        }});
    table.add("update_set_in_room",
              Command{Affinity::worker, [&service](const CommandRequest& request) {
                          service.set_in_room(request.boolean("inRoom"));
                          return CommandResult(nlohmann::json(nullptr));
                      }});
}

}  // namespace veltra::host::capnhat
