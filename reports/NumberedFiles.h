// The names of split output: a main file "Ergebnis.pdf" gives the section
// files "Ergebnis_0001.pdf", "Ergebnis_0002.pdf" ... beside it. Before a new
// run only files of exactly that pattern go, so a file the user made that
// merely starts with the same name ("Ergebnis_final.pdf") stays.
#pragma once

#include <string>

// The main file's folder, name, "_", ANr as four digits (more when it needs
// them) and the main file's extension.
std::string NumberedFileName(const std::string& AMainName, int ANr);
// Deletes the section files of an earlier run of AMainName; one that cannot
// be deleted is logged and left.
void DeleteNumberedFiles(const std::string& AMainName);
