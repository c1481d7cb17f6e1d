/*!40101 SET x=1 */;
"q;" ; `b;`; 'unterminated