set output 'Timing4.svg
set terminal svg
set multiplot
set grid
set title "Clients scheduling latency"
set xlabel "audio cycles"
set ylabel "usec"
plot "/tmp/tmp.xCXKaPKkbf/prof.log" using 9 title "pw-play/46" with lines, "/tmp/tmp.xCXKaPKkbf/prof.log" using 17 title "Varnick/52" with lines
unset multiplot
unset output
