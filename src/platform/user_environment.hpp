#pragma once
// Processes started at logon or by a service may lack HOME: fill it from the user database.
namespace dv::platform {
void fill_missing_home();
}  // namespace dv::platform
