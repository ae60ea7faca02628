# fish completion for plovex-cli

# Short IDs of the signed-in user's instances, one a line. A list that fails,
# prints something other than its table or takes longer than two seconds
# gives nothing, and nothing it writes to standard error reaches the terminal.
# The IDs come from the service: one that is not a plain word of letters,
# digits, ".", "_" and "-" is left out, so that nothing a shell would expand,
# run or read as a flag gets onto the command line.
function __plovex_cli_instances
    command -q timeout; or return 0
    set -l table (timeout -k 1 2 plovex-cli list 2>/dev/null </dev/null); or return 0
    printf '%s\n' $table | awk 'NR == 1 && $1 != "ID" { exit }
        NR > 1 && $1 ~ /^[A-Za-z0-9][A-Za-z0-9._-]*$/ { print $1 }'
end

function __plovex_cli_needs_command
    test (count (commandline -opc)) -eq 1
end

# True when the command word is one of the arguments.
function __plovex_cli_using
    set -l words (commandline -opc)
    test (count $words) -ge 2; and contains -- $words[2] $argv
end

# True when the word being completed is the first argument after the command
# word.
function __plovex_cli_first_argument
    test (count (commandline -opc)) -eq 2
end

# True when deploy still waits for its directory: flags may stand anywhere,
# "--" ends them, and the first other word is the directory.
function __plovex_cli_deploy_wants_directory
    __plovex_cli_using deploy; or return 1
    set -l words (commandline -opc)[3..-1]
    set -l value_next 0
    set -l ended 0
    for word in $words
        if test $ended = 0 -a $value_next = 1
            set value_next 0
        else if test $ended = 0 -a "$word" = --
            set ended 1
        else if test $ended = 0; and string match -qr -- '^-[^0-9]' $word
            string match -qr -- '^--?(host|key|site|timeout)$' $word; and set value_next 1
        else
            return 1
        end
    end
    test $value_next = 0
end

complete -c plovex-cli -f

complete -c plovex-cli -n __plovex_cli_needs_command -a login -d 'Log in to Plovex'
complete -c plovex-cli -n __plovex_cli_needs_command -a logout -d 'Log out and remove stored credentials'
complete -c plovex-cli -n __plovex_cli_needs_command -a deploy -d 'Deploy a directory'
complete -c plovex-cli -n __plovex_cli_needs_command -a link -d 'Link a directory to an instance'
complete -c plovex-cli -n __plovex_cli_needs_command -a unlink -d "Remove a directory's link"
complete -c plovex-cli -n __plovex_cli_needs_command -a 'list ls' -d 'List your instances'
complete -c plovex-cli -n __plovex_cli_needs_command -a 'show info' -d 'Show instance details'
complete -c plovex-cli -n __plovex_cli_needs_command -a open -d "Open an instance's site in the browser"
complete -c plovex-cli -n __plovex_cli_needs_command -a create -d 'Create a new instance'
complete -c plovex-cli -n __plovex_cli_needs_command -a 'delete rm' -d 'Delete an instance'
complete -c plovex-cli -n __plovex_cli_needs_command -a rename -d 'Rename an instance'
complete -c plovex-cli -n __plovex_cli_needs_command -a 'deployments deps' -d 'List deployments for an instance'
complete -c plovex-cli -n __plovex_cli_needs_command -a logs -d 'Show deployment build logs'
complete -c plovex-cli -n __plovex_cli_needs_command -a whoami -d 'Show who you are signed in as'
complete -c plovex-cli -n __plovex_cli_needs_command -a claim -d 'Claim an anonymous deploy'
complete -c plovex-cli -n __plovex_cli_needs_command -a version -d 'Show the version'
complete -c plovex-cli -n __plovex_cli_needs_command -a help -d 'Show this help message'
complete -c plovex-cli -n __plovex_cli_needs_command -l version -s V -d 'Show the version'
complete -c plovex-cli -n __plovex_cli_needs_command -l help -s h -d 'Show this help message'

# Flags take one dash or two (-host and --host are the same flag) and may
# stand before or after the arguments. Every command takes -h and --help.
complete -c plovex-cli -n 'not __plovex_cli_needs_command; and not __plovex_cli_using help' -o help -l help -d 'Show usage'
complete -c plovex-cli -n '__plovex_cli_using deploy login link list ls show info open create delete rm rename deployments deps logs whoami claim' -o host -l host -x -d 'Plovex host'
complete -c plovex-cli -n '__plovex_cli_using deploy' -o key -l key -x -d 'API key (default $PLOVEX_KEY)'
complete -c plovex-cli -n '__plovex_cli_using deploy' -o site -l site -x -a '(__plovex_cli_instances)' -d 'Deploy to an existing instance'
complete -c plovex-cli -n '__plovex_cli_using deploy' -o dry-run -l dry-run -d 'List what would be sent and left out; send nothing'
complete -c plovex-cli -n '__plovex_cli_using deploy' -o allow-secrets -l allow-secrets -d 'Deploy files that hold a private key or your API key'
complete -c plovex-cli -n '__plovex_cli_using deploy' -o yes -l yes -d 'Deploy the home directory without asking'
complete -c plovex-cli -n '__plovex_cli_using deploy' -o wait -l wait -d 'Wait for the build, printing its log'
complete -c plovex-cli -n '__plovex_cli_using logs' -o follow -l follow -d 'Print the log as it grows until the build has finished'
complete -c plovex-cli -n '__plovex_cli_using deploy logs' -o timeout -l timeout -x -d 'How long to wait at most (e.g. 30s, 2m)'
complete -c plovex-cli -n __plovex_cli_deploy_wants_directory -a '(__fish_complete_directories)'
complete -c plovex-cli -n '__plovex_cli_using unlink; and __plovex_cli_first_argument' -a '(__fish_complete_directories)'
complete -c plovex-cli -n '__plovex_cli_using login' -o device-code -l device-code -d 'Use the device code flow instead of the browser'
complete -c plovex-cli -n '__plovex_cli_using login' -o password -l password -d 'Sign in with e-mail and password'
complete -c plovex-cli -n '__plovex_cli_using delete rm' -o yes -l yes -s y -d 'Delete without asking first'
complete -c plovex-cli -n '__plovex_cli_using deploy list ls show info create delete rm rename deployments deps logs whoami claim' -o json -l json -d 'Print the result as one JSON document'

complete -c plovex-cli -n '__plovex_cli_using show info open link delete rm rename deployments deps logs; and __plovex_cli_first_argument' -a '(__plovex_cli_instances)' -d Instance
