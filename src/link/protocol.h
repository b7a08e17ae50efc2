// What the door and the companion terminal agree on: the numbers of the
// terminal check, the start sequence's answers, the command codes of remote
// play and the limits of the values they carry.
#pragma once
#include <cstdint>

// The terminal sends the greeting's digits and a CR; the door answers with
// the answer's digits and one blank.
constexpr int32_t TERM_GREETING = 93050201;
constexpr int32_t TERM_ANSWER = 10205039;
// A terminal that greets with this code asks for the text framing (same answer).
constexpr int32_t TERM_GREETING_TEXT = 93050202;

// The terminal's answer in the start sequence: send the maze, or it has one.
constexpr uint8_t MAZE_WANTED = 5;
constexpr uint8_t MAZE_HELD = 10;

// Command codes of the terminal.
constexpr uint8_t CMD_MOVE = 1;
constexpr uint8_t CMD_QUIT = 2;
constexpr uint8_t CMD_STATE = 3;
constexpr uint8_t CMD_CHEESE = 4;
constexpr uint8_t CMD_GIVEUP = 5;

constexpr uint8_t MAX_CARRIED = 10;

// Block sizes of the start sequence and of remote play.
constexpr uint16_t TAG_BLOCK = 8;
constexpr uint16_t STATUS_BLOCK = 2;
constexpr uint16_t CHEESE_BLOCK = 300;   // 100 entries
constexpr uint16_t CHEESE_BLOCKS = 10;
constexpr uint16_t TIME_BLOCK = 2;
constexpr uint16_t STATE_BLOCK = 7;
constexpr uint16_t MOVE_BLOCK = 2;
