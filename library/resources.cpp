// The resources, embedded in the section that hosts read from the file (see resource_section.h).
// The section is allocated but nothing in the library reads it.
// QV_RESOURCE_FILE is the file's path as a string literal, which the assembler reads as a string
// of its own: a build's paths hold no double quote or backslash, which it would take for escapes.

asm(".pushsection .qvresources, \"a\"\n"
    ".balign 8\n"
    ".incbin \"" QV_RESOURCE_FILE "\"\n"
    ".popsection\n");
