# Makes the manual page of a program from what its --help and --version print, so that the page
# and the help never disagree.
#
#   awk -v program=build/cli/quenbrel-cli -v out=quenbrel-cli.1 -v date=2026-12-16 \
#       -v summary="..." -v see_also="quenbrel(1)" -f help-to-man.awk
#
# The page is named after the program's file name; its version line is the first line of
# --version. Either run failing fails the script. The help is read as paragraphs separated by
# blank lines:
#   "Usage:" and the lines under it             SYNOPSIS, line by line
#   plain paragraphs before the first command   DESCRIPTION
#   "word   text" at the margin, then lines     COMMANDS: one item per command; lines indented
#     indented to the text                        as far as its text continue it, "-x, --long V
#                                                 text" lines are its options, lines indented
#                                                 further are shown as they stand
#   a paragraph starting "Exit status:"         EXIT STATUS
#   other plain paragraphs after the commands   NOTES

function roff(text,    result, i, c, before) {
  result = ""
  for (i = 1; i <= length(text); i++) {
    c = substr(text, i, 1)
    before = i == 1 ? " " : substr(text, i - 1, 1)
    if (c == "\\") {
      result = result "\\e"
    } else if (c == "-" && index(" [(\"|/-", before) > 0) {
      result = result "\\-"  # an option or a dash to type, not a hyphen inside a word
    } else {
      result = result c
    }
  }
  if (result ~ /^[.']/) result = "\\&" result
  return result
}

function indent_of(line) {
  match(line, /^ */)
  return RLENGTH
}

function trim(line) {
  sub(/^ +/, "", line)
  sub(/ +$/, "", line)
  return line
}

function emit(line) { print line > out }

function section(name) {
  if (current_section != name) emit(".SH " name)
  current_section = name
}

# The lines that command prints, in output[1..n]; returns n. Fails the script when it fails.
function run(command,    n, line) {
  n = 0
  while ((command | getline line) > 0) output[++n] = line
  if (close(command) != 0) {
    print "help-to-man: " command " failed" > "/dev/stderr"
    exit 1
  }
  return n
}

# Splits "term   text" at the first run of two or more spaces; sets term and rest.
function split_item(line,    at) {
  line = trim(line)
  at = match(line, /  +/)
  if (at == 0) {
    term = line
    rest = ""
  } else {
    term = substr(line, 1, at - 1)
    rest = substr(line, at + RLENGTH)
  }
}

function emit_paragraph(    i, line, text_column, options_open, first) {
  if (count == 0) return

  if (lines[1] ~ /^Usage: *$/) {
    section("SYNOPSIS")
    emit(".nf")
    for (i = 2; i <= count; i++) emit(roff(trim(lines[i])))
    emit(".fi")
    count = 0
    return
  }

  if (lines[1] ~ /^[a-z][a-z-]*  +[^ ]/) {
    section("COMMANDS")
    split_item(lines[1])
    text_column = length(lines[1]) - length(rest)
    emit(".TP")
    emit(".B " roff(term))
    emit(roff(rest))
    options_open = 0
    for (i = 2; i <= count; i++) {
      line = lines[i]
      if (line ~ /^ +-[^ ]/ && indent_of(line) < text_column) {
        split_item(line)
        option_column = length(line) - length(rest)
        if (!options_open) emit(".RS")
        options_open = 1
        emit(".TP")
        emit(".B " roff(term))
        emit(roff(rest))
      } else if (options_open && indent_of(line) == option_column) {
        emit(roff(trim(line)))
      } else if (indent_of(line) > text_column) {
        emit(".nf")
        emit(".in +2n")
        emit(roff(trim(line)))
        emit(".in")
        emit(".fi")
      } else {
        emit(roff(trim(line)))
      }
    }
    if (options_open) emit(".RE")
    commands_seen = 1
    count = 0
    return
  }

  first = lines[1]
  if (first ~ /^Exit status: */) {
    section("EXIT STATUS")
    sub(/^Exit status: */, "", first)
  } else {
    section(commands_seen ? "NOTES" : "DESCRIPTION")
  }
  emit(".PP")
  if (first != "") emit(roff(trim(first)))
  for (i = 2; i <= count; i++) emit(roff(trim(lines[i])))
  count = 0
}

BEGIN {
  prog = program
  sub(/.*\//, "", prog)
  run("'" program "' --version")
  version_line = output[1]
  lines_of_help = run("'" program "' --help")

  emit(".TH " roff(toupper(prog)) " 1 \"" date "\" \"" roff(version_line) "\" \"User Commands\"")
  emit(".SH NAME")
  emit(roff(prog) " \\- " roff(summary))
  count = 0
  for (h = 1; h <= lines_of_help; h++) {
    if (output[h] ~ /^ *$/) {
      emit_paragraph()
    } else {
      lines[++count] = output[h]
    }
  }
  emit_paragraph()
  if (see_also != "") {
    emit(".SH SEE ALSO")
    emit(roff(see_also))
  }
  close(out)
}
