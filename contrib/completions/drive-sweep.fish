# fish completion for drive-sweep. Installed in fish's vendor_completions.d, where fish
# loads it when drive-sweep is first completed.
#
# One line per option, in the order -h prints them, then -h itself, each with one dash (-o)
# and with two (-l): -r for an option that takes a value,
# with what it completes (-F files, -a arguments, none: the user types it; -x for an
# option whose value is never a file). scripts/check-completions keeps these options equal
# to `drive-sweep -h`. Options are offered only before the first word that is not one,
# where drive-sweep's options end.

function __drive_sweep_options_open
    set -l words (commandline -opc)
    set -e words[1]
    set -l takes_value apply batch days keep-newest list log max-delete metrics ping plan protect restore retries src timeout
    set -l skip 0
    for word in $words
        if test $skip -eq 1
            set skip 0
            continue
        end
        if test "$word" = - -o "$word" = --; or not string match -q -- '-*' $word
            return 1
        end
        # A value given apart (-src DIR) is the next word; -src=DIR holds it.
        if not string match -q -- '*=*' $word
            contains -- (string replace -r -- '^--?' '' $word) $takes_value; and set skip 1
        end
    end
    return 0
end

complete -c drive-sweep -f
set -l open '__drive_sweep_options_open'
complete -c drive-sweep -n $open -o apply -l apply -r -F -d 'Delete only what this plan names and is still as planned'
complete -c drive-sweep -n $open -o batch -l batch -x -d 'Send deletions this many (1 to 100) to a request'
complete -c drive-sweep -n $open -o check -l check -d 'Check everything a run would use, send nothing'
complete -c drive-sweep -n $open -o days -l days -x -d 'Delete items older than this many days'
complete -c drive-sweep -n $open -o deep -l deep -d 'Judge a folder by all it holds, not its own times'
complete -c drive-sweep -n $open -o dry-run -l dry-run -d 'List and report, but delete nothing'
complete -c drive-sweep -n $open -o keep-going -l keep-going -d 'Go on with the next folder when one cannot be listed'
complete -c drive-sweep -n $open -o keep-newest -l keep-newest -x -d 'Never delete the newest this many items of each folder'
complete -c drive-sweep -n $open -o list -l list -x -a root -d 'Print the folders inside this folder ID'
complete -c drive-sweep -n $open -o log -l log -r -F -d 'Append a JSON line per event to this file'
complete -c drive-sweep -n $open -o max-delete -l max-delete -x -d 'Delete at most this many items (-1: no limit)'
complete -c drive-sweep -n $open -o metrics -l metrics -r -F -d 'Write the figures of the run to this file'
complete -c drive-sweep -n $open -o ping -l ping -x -d 'Report the end of the run to this address'
complete -c drive-sweep -n $open -o plan -l plan -r -F -d 'Delete nothing; write what a run would delete to this file'
complete -c drive-sweep -n $open -o protect -l protect -x -d 'Never delete items whose names match these patterns'
complete -c drive-sweep -n $open -o restore -l restore -x -d 'Put back what this run moved to the recycle bin'
complete -c drive-sweep -n $open -o retries -l retries -x -d 'Try a failed request up to this many more times'
complete -c drive-sweep -n $open -o src -l src -x -a '(__fish_complete_directories (commandline -ct | string replace -r -- "^-[^=]*=" ""))' -d 'Configuration directory'
complete -c drive-sweep -n $open -o timeout -l timeout -x -d 'Give up on a request silent this long (30s, 1m)'
complete -c drive-sweep -n $open -o trash -l trash -d 'Move old items to the recycle bin, not delete them'
complete -c drive-sweep -n $open -o verbose -l verbose -d 'Tell the start, each folder and the summary on stderr'
complete -c drive-sweep -n $open -o version -l version -d 'Print the version and exit'
complete -c drive-sweep -n $open -o h -l h -d 'Print the usage and exit'
