#pragma once
// Person names as the system's records hold them: "LAST, FIRST MIDDLE" or "FIRST MIDDLE LAST",
// each possibly followed by a title such as a degree ("SMITH, JOHN Q, MD"). The titles come
// from DoctorTitles.txt in the program folder (one per line, ";" starts a comment line).
#include <string>
#include <vector>

namespace kv {

// The title markers: "DR. ", "Dr. ", "DR ", "Dr " and, for every title t of DoctorTitles.txt,
// ", " + t, "," + t, "/" + t and " " + t. Read again whenever the file's modification time
// changes; empty while the file does not exist.
const std::vector<std::string>& TitlesList();

struct TitledName {
    std::string name;
    std::string title;
};
// Removes the title region (from the first to the last title marker found in the right-trimmed
// name, each ending the name or followed by a non-letter) and returns it trimmed, without a
// leading "," or "/"; a title "DR" or "DR." is dropped.
TitledName SplitTitle(const std::string& name);
// No title or "DR": `name`; "SR", "SR.", "JR", "JR.", "II", "III", "IV": name + " " + title;
// any other: name + ", " + title.
std::string AppendTitle(const std::string& name, const std::string& title);

// "SMITH, JOHN Q, MD" -> "JOHN Q. SMITH, MD"; a name already first-last keeps its form.
std::string ToFirstLast(const std::string& name);
// "John Q Smith" -> "SMITH, JOHN Q" (the title is not kept).
std::string ToLastFirst(const std::string& name);
// The parts of a name, upper-cased. First-last form: first and last word (the last two words of
// a four-word name), middle = the second word of three or more. A single word is the last name.
std::string LastNameOf(const std::string& name);
std::string FirstNameOf(const std::string& name);
std::string MiddleNameOf(const std::string& name);
// The first letters of the first three words of the first-last form: "SMITH, JOHN Q" -> "JQS".
std::string InitialsOf(const std::string& name);

}  // namespace kv
