set output 'Timing5.svg
set terminal svg
set multiplot
set grid
set title "Clients duration"
set xlabel "audio cycles"
set ylabel "usec"
plot "/tmp/tmp.xCXKaPKkbf/prof.log" using 10 title "pw-play/46" with lines, "/tmp/tmp.xCXKaPKkbf/prof.log" using 18 title "Varnick/52" with lines
unset multiplot
unset output
