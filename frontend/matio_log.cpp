/*
 * Keeps libmatio's latest message in one string shared by the whole program, so quiet_matio must
 * run before the operation whose reason matio_reason is to give.
 */
#include "matio_log.h"

#include <matio.h>

namespace frontend {

namespace {

std::string last_message;

void keep_message(int, char* message) { last_message = message ? message : ""; }

}  // namespace

void quiet_matio() {
  static bool installed = false;
  if (!installed) Mat_LogInitFunc("pelvandor", keep_message);
  installed = true;
  last_message.clear();
}

std::string matio_reason(const std::string& fallback) { return last_message.empty() ? fallback : last_message; }

}  // namespace frontend
