#pragma once

#include "platform/Status.h"

#include <cstdio>
#include <string>

// One line of a secret from a stream (standard input), without its line end ("\n" or "\r\n"). When the stream is a
// terminal the prompt goes to standard error and the typed characters are not echoed; a pipe or a file is read
// without prompt. Fails when the stream ends before any character of the line ("No password on standard input.").
Result<std::string> ReadSecretLine(std::FILE* stream, const std::string& prompt);
