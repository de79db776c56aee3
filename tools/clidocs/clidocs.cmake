# Writes the man page lumkit.1 and the bash completion of lumkit from the
# program's own --help texts, so that neither can disagree with the program.
#   cmake -DLUMKIT=path/to/lumkit -DMAN=lumkit.1 -DCOMPLETION=lumkit.bash -DVERSION=x.y.z -P clidocs.cmake

function(run_help out)
    execute_process(COMMAND ${LUMKIT} ${ARGN} --help OUTPUT_VARIABLE text RESULT_VARIABLE rc
                    ENCODING UTF-8)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "lumkit ${ARGN} --help failed: ${rc}")
    endif()
    string(REPLACE "${LUMKIT}" "lumkit" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Text as roff: backslashes and leading dots or quotes cannot act as requests.
function(roff_escape out text)
    string(REPLACE "\\" "\\e" text "${text}")
    string(REPLACE "-" "\\-" text "${text}")
    string(REGEX REPLACE "^([.'])" "\\\\&\\1" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The subcommands named in a help text's "Subcommands:" section.
function(subcommands_of out text)
    set(names "")
    set(in_section OFF)
    string(REPLACE "\n" ";" lines "${text}")
    foreach(line IN LISTS lines)
        if(line MATCHES "^Subcommands:")
            set(in_section ON)
        elseif(line MATCHES "^[^ ]")
            set(in_section OFF)
        elseif(in_section AND line MATCHES "^  ([a-z][a-z-]*)  ")
            list(APPEND names ${CMAKE_MATCH_1})
        endif()
    endforeach()
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The option names (-o, --output, ...) of a help text.
function(options_of out text)
    set(names "")
    string(REPLACE "\n" ";" lines "${text}")
    foreach(line IN LISTS lines)
        if(line MATCHES "^  (-[^ ]*)")
            string(REGEX MATCHALL "--?[A-Za-z][A-Za-z0-9-]*" found "${CMAKE_MATCH_1}")
            list(APPEND names ${found})
        endif()
    endforeach()
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

# One help text as roff: "Usage:" as the synopsis, each item of a section as a
# tagged paragraph, every other line as running text.
function(help_to_roff out text)
    set(roff "")
    set(first ON)
    string(REPLACE "\n" ";" lines "${text}")
    foreach(line IN LISTS lines)
        roff_escape(esc "${line}")
        if(first)
            string(APPEND roff "${esc}\n")
            set(first OFF)
        elseif(line MATCHES "^Usage: (.*)")
            roff_escape(usage "${CMAKE_MATCH_1}")
            string(APPEND roff ".PP\n.B ${usage}\n")
        elseif(line MATCHES "^(Positionals|Options|Subcommands):$")
            string(APPEND roff ".PP\n.I ${CMAKE_MATCH_1}\n")
        elseif(line MATCHES "^  ([^ ].*[^ ])  +([^ ].*)$")
            roff_escape(tag "${CMAKE_MATCH_1}")
            roff_escape(desc "${CMAKE_MATCH_2}")
            string(APPEND roff ".TP\n.B ${tag}\n${desc}\n")
        elseif(line MATCHES "^  ([^ ].*)$")
            roff_escape(tag "${CMAKE_MATCH_1}")
            string(APPEND roff ".TP\n.B ${tag}\n")
        elseif(line MATCHES "^ +([^ ].*)$")
            roff_escape(desc "${CMAKE_MATCH_1}")
            string(APPEND roff "${desc}\n")
        elseif(line STREQUAL "")
            string(APPEND roff ".PP\n")
        else()
            string(APPEND roff "${esc}\n")
        endif()
    endforeach()
    set(${out} "${roff}" PARENT_SCOPE)
endfunction()

run_help(top)
subcommands_of(commands "${top}")
string(TIMESTAMP today "%Y-%m-%d" UTC)
help_to_roff(top_roff "${top}")
set(man ".TH LUMKIT 1 \"${today}\" \"lumkit ${VERSION}\" \"Lumkit\"\n")
string(APPEND man ".SH NAME\nlumkit \\- the Lumkit imaging engine from the command line\n")
string(APPEND man ".SH SYNOPSIS\n.B lumkit\n[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGS\\fR]\n")
string(APPEND man ".SH DESCRIPTION\n${top_roff}")
string(APPEND man ".SH COMMANDS\n")

set(completion_cases "")
foreach(command IN LISTS commands)
    run_help(help ${command})
    subcommands_of(children "${help}")
    if(children)
        set(child_cases "")
        foreach(child IN LISTS children)
            run_help(child_help ${command} ${child})
            help_to_roff(roff "${child_help}")
            string(APPEND man ".SS lumkit ${command} ${child}\n${roff}")
            options_of(opts "${child_help}")
            list(JOIN opts " " opts)
            string(APPEND child_cases "        ${child}) opts=\"${opts}\" ;;\n")
        endforeach()
        list(JOIN children " " child_words)
        string(APPEND completion_cases "    ${command})\n"
            "        if [ \"$nwords\" -le 1 ]; then opts=\"${child_words}\"; else\n"
            "        case \"\${words[1]}\" in\n${child_cases}        esac; fi ;;\n")
    else()
        help_to_roff(roff "${help}")
        string(APPEND man ".SS lumkit ${command}\n${roff}")
        options_of(opts "${help}")
        list(JOIN opts " " opts)
        string(APPEND completion_cases "    ${command}) opts=\"${opts}\" ;;\n")
    endif()
endforeach()
string(APPEND man ".SH EXIT STATUS\n0 success, 1 failure, 2 usage error, 130 interrupted by Ctrl+C; "
    "\\fBlumkit stack\\fR also exits 3 when the stack was written but frames were rejected.\n")
string(APPEND man ".SH SEE ALSO\n.BR Lumora (1),\nthe manual Lumkit.pdf beside the programs.\n")
file(WRITE ${MAN} "${man}")

options_of(global_opts "${top}")
list(JOIN global_opts " " global_opts)
list(JOIN commands " " command_words)
file(WRITE ${COMPLETION} "# bash completion for lumkit, made from its --help texts
_lumkit() {
    local cur=\${COMP_WORDS[COMP_CWORD]} opts words=() i
    # The words after the command name, without the global options.
    for ((i = 1; i < COMP_CWORD; i++)); do
        case \"\${COMP_WORDS[i]}\" in
        --bayer) i=$((i + 1)) ;;
        -*) ;;
        *) words+=(\"\${COMP_WORDS[i]}\") ;;
        esac
    done
    local nwords=\${#words[@]}
    if [ \"$nwords\" -eq 0 ]; then
        opts=\"${command_words} ${global_opts}\"
    else
        case \"\${words[0]}\" in
${completion_cases}        esac
    fi
    if [[ \"$cur\" == -* || \"$nwords\" -eq 0 || ( \"\${words[0]}\" == avi && \"$nwords\" -eq 1 ) ]]; then
        COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))
    else
        COMPREPLY=($(compgen -f -- \"$cur\"))
    fi
}
complete -o filenames -F _lumkit lumkit
")
