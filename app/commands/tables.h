// Each owner subsystem's part of the command table, one file each (table_*.cpp), so an
// owner plugs its functions in without touching the others'.
#pragma once

#include <vector>

#include "app/commands/command_table.h"

namespace app::commands {

std::vector<Entry> core_commands();             // 1: settings and onboarding
std::vector<Entry> store_commands();            // 2: local store (conversations and messages)
std::vector<Entry> session_commands();          // 2: session and sign-in
std::vector<Entry> chat_commands();             // 4: chat engine
std::vector<Entry> threads_commands();          // 5: conversation threads
std::vector<Entry> agent_commands();            // 7: local agent management
std::vector<Entry> workspace_commands();        // 8: workspace files and models
std::vector<Entry> agent_config_commands();     // 9: agent configuration
std::vector<Entry> credit_commands();           // 10: credit account
std::vector<Entry> topups_commands();           // 11: credit top-ups and rewards
std::vector<Entry> subscription_commands();     // 12: subscription and referral
std::vector<Entry> wallet_commands();           // 13: agent wallet
std::vector<Entry> wallet_security_commands();  // 14: wallet security and routing rules
std::vector<Entry> shell_commands();            // 15: desktop shell integrations

}  // namespace app::commands
