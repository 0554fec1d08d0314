// The prompts of the discrete demonstration programs that run either
// interactively or from their command line (isCmd, cmdFunctions.h).
#ifndef VHL_DISCRETE_DEMO_PROMPTS_H
#define VHL_DISCRETE_DEMO_PROMPTS_H

// Interactive: prints the prompt and reads a number, asking again after an
// answer that is not one. Command line: echoes the preset. False at the end
// of input (after saying so): the program has to end with an error.
bool AskInt(const char* prompt, int* value);

#endif
