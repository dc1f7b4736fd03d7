#pragma once

#include "bridge.hpp"
#include "update_service.hpp"

namespace veltra::host::capnhat {

// update_check, update_install and update_set_in_room. The service must outlive the table.
void add_update_commands(CommandTable& table, UpdateService& service);

}  // namespace veltra::host::capnhat
